// The editor scales as a whole: the size guard after host resizes, the host
// factor, the user's percent limited by the display, floating windows around
// their centre, and the same logical layout at every scale.

#include "support/EditorRig.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace
{
// Opens a real editor through a rig and reads the scale back from the component's transform,
// because the editor's own width and height stay at 1280 x 720. The transform carries the applied
// percent over 100 times the host factor, and the applied percent is the user's choice capped by
// the fit. Tests that need a known cap set `fit` before they choose a percent, and each opened
// editor goes back to the rig at the end. The floating host is tested without an editor: there the
// outer bounds do grow and shrink, while the dialog inside keeps its logical size under a
// transform.
float scaleOf (const juce::Component& c)
{
    // The horizontal factor stands for the whole scale, which holds as long as the transform
    // scales both axes alike and does not rotate.
    return c.getTransform().mat00;
}
} // namespace

TEST (EditorScale, HostResizesPostOneRestoreThatEndsAtTheLogicalSize)
{
    CQ7Test::EditorRig rig;
    auto editor = rig.open();
    const int posted = editor->getSizeRestoresPosted();

    editor->setSize (1300, 720);
    editor->setSize (1400, 800);
    editor->setSize (900, 500);
    EXPECT_TRUE (editor->isSizeRestorePending());
    // Three resizes share one pending restore, so the count rises by one. It is compared with a
    // count taken after opening, since opening may post restores of its own.
    EXPECT_EQ (editor->getSizeRestoresPosted(), posted + 1);

    CQ7Test::pumpMessages();
    EXPECT_FALSE (editor->isSizeRestorePending());
    EXPECT_EQ (editor->getWidth(), 1280);
    EXPECT_EQ (editor->getHeight(), 720);
    EXPECT_EQ (editor->getDrawer().getBounds(), juce::Rectangle<int> (252, 38, 1016, 624)) << "laid out again";

    // A restore posted for an editor that is gone does nothing.
    editor->setSize (1000, 700);
    rig.close (editor);
    CQ7Test::pumpMessages();
}

TEST (EditorScale, TheHostFactorMultipliesTheAppliedPercentAndNonsenseCountsAsOne)
{
    CQ7Test::EditorRig rig;
    auto editor = rig.open();
    // Lifts the cap to the top of the percent range, so the 150 below applies in full.
    editor->fit = 200;

    editor->setScaleFactor (2.0f);
    EXPECT_FLOAT_EQ (editor->getHostScale(), 2.0f);
    EXPECT_FLOAT_EQ (scaleOf (*editor), 2.0f);

    editor->setUiScalePercent (150, false);
    // 1.5 from the percent times 2.0 from the host. The cap of 200 limits the percent, not this
    // product.
    EXPECT_FLOAT_EQ (scaleOf (*editor), 3.0f);

    // NaN needs its own row: it compares false with every number, so a plain "factor <= 0" test
    // would let it through.
    for (float bad : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        editor->setScaleFactor (bad);
        EXPECT_FLOAT_EQ (editor->getHostScale(), 1.0f) << bad;
        EXPECT_FLOAT_EQ (scaleOf (*editor), 1.5f) << bad;
    }
    EXPECT_EQ (editor->getWidth(), 1280) << "the logical size never changes";
    rig.close (editor);
}

TEST (EditorScale, TheGripBeyondTheDisplaysFitAppliesTheFitAndKeepsTheUsersChoice)
{
    CQ7Test::EditorRig rig;
    auto editor = rig.open();
    editor->fit = 140;
    auto& grip = editor->getScaleGrip();
    // Calling an empty std::function throws, so the test stops here if a callback was not wired.
    ASSERT_TRUE (grip.onPercentChanged && grip.getMaxPercent && grip.getPercent && grip.getBaseSize);
    EXPECT_EQ (grip.getMaxPercent(), 140);
    EXPECT_EQ (grip.getBaseSize(), juce::Point<int> (1280, 720));

    // The second argument says whether to store the choice: false for a step of the drag, true for
    // the release.
    grip.onPercentChanged (170, false); // a step of the drag
    EXPECT_EQ (editor->getUiScalePercent(), 170);
    EXPECT_FALSE (rig.settings.file().existsAsFile()) << "nothing stored during the drag";

    grip.onPercentChanged (180, true); // the release
    EXPECT_EQ (editor->getAppliedScalePercent(), 140);
    EXPECT_EQ (editor->getUiScalePercent(), 180);
    EXPECT_FLOAT_EQ (scaleOf (*editor), 1.4f);
    // The grip shows the applied percent, not the choice: 140 here, while 180 is remembered and
    // stored.
    EXPECT_EQ (grip.getPercent(), 140);
    auto xml = juce::parseXML (rig.settings.file());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("UiScale"), "180");

    // A larger display: the next refresh grows to the choice.
    editor->fit = 200;
    editor->refreshAppliedScale();
    EXPECT_EQ (editor->getAppliedScalePercent(), 180);
    EXPECT_FLOAT_EQ (scaleOf (*editor), 1.8f);

    // Out-of-range choices are clamped.
    editor->setUiScalePercent (20, false);
    EXPECT_EQ (editor->getUiScalePercent(), 75);
    editor->setUiScalePercent (500, false);
    EXPECT_EQ (editor->getUiScalePercent(), 200);
    rig.close (editor);
}

TEST (EditorScale, TheStoredScaleOpensTheEditorAtIt)
{
    CQ7Test::EditorRig rig;
    // Written before the editor opens, because the stored percent has to count from the start,
    // without a later refresh.
    rig.writeSettings ("UiScale=\"150\"");
    auto editor = rig.open();
    EXPECT_EQ (editor->getUiScalePercent(), 150);
    // `fit` is left alone here, so a connected display may cap the 150. The applied scale is
    // therefore checked just where no display exists.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        // No display: the fit is 200 and the choice alone decides.
        EXPECT_EQ (editor->maxFitPercent(), 200);
        EXPECT_EQ (editor->getAppliedScalePercent(), 150);
        EXPECT_FLOAT_EQ (scaleOf (*editor), 1.5f);
    }
    EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 1280, 720));
    rig.close (editor);
}

TEST (EditorScale, EveryChildKeepsItsLogicalBoundsAtEveryScale)
{
    CQ7Test::EditorRig rig;
    auto editor = rig.open();
    editor->fit = 200;
    const auto bounds = [&]
    {
        // Keyed by component, so a child that appears or vanishes also breaks the comparison. The
        // tooltip window is left out because it places itself by the tip it shows, not by the
        // layout.
        std::map<juce::Component*, juce::Rectangle<int>> all;
        for (auto* child : editor->getChildren())
            if (dynamic_cast<juce::TooltipWindow*> (child) == nullptr)
                all[child] = child->getBounds();
        return all;
    };
    editor->setUiScalePercent (100, false);
    const auto reference = bounds();
    // Guards against an empty map, which would equal itself at every scale and prove nothing.
    ASSERT_EQ (reference.size(), 16u);
    // Ends at 100 again, so rounding that piled up on the way would show.
    for (int percent : { 75, 150, 200, 100 })
    {
        editor->setUiScalePercent (percent, false);
        EXPECT_FLOAT_EQ (scaleOf (*editor), (float) percent / 100.0f);
        EXPECT_EQ (bounds(), reference) << percent;
        EXPECT_EQ (editor->getWidth(), 1280);
    }
    rig.close (editor);
}

TEST (EditorScale, AFloatingHostKeepsItsCentreThroughAScaleChange)
{
    CQ7Test::EditorRig rig;
    juce::Component dialog;
    ScaledFloatingHost host (dialog, 720, 580);
    host.setBounds (100, 200, 720, 580);
    const auto centre = host.getBounds().getCentre();

    host.applyScale (1.5f);
    EXPECT_EQ (host.getWidth(), 1080);
    EXPECT_EQ (host.getHeight(), 870);
    // The centre is (100 + 360, 200 + 290) = (460, 490), and half of 1080 x 870 is 540 x 435. That
    // puts the corner at (-80, 55): the negative x is kept, not pushed back to 0.
    EXPECT_EQ (host.getX(), 460 - 540);
    EXPECT_EQ (host.getY(), 490 - 435);
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (0, 0, 720, 580)) << "the dialog keeps its logical size";
    EXPECT_FLOAT_EQ (scaleOf (dialog), 1.5f);

    host.applyScale (0.75f); // 540 x 435
    EXPECT_EQ (host.getWidth(), 540);
    EXPECT_EQ (host.getHeight(), 435);
    // One pixel of slack: the height 435 is odd, so its centre cannot fall on a whole pixel.
    EXPECT_LE (std::abs (host.getBounds().getCentreX() - centre.x), 1);
    EXPECT_LE (std::abs (host.getBounds().getCentreY() - centre.y), 1);

    host.applyScale (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (host.getWidth(), 720);
    EXPECT_FLOAT_EQ (scaleOf (dialog), 1.0f);
    EXPECT_EQ (dialog.getParentComponent(), &host);
}
