// MIDI learn as the editor shows it: the Warning while armed, giving up after 8
// s, and the Info when a new controller got bound; a re-armed parameter that
// keeps its controller says nothing.

#include "support/EditorRig.h"

#include <gtest/gtest.h>

namespace
{
const juce::String kArmedText = "MIDI Learn: move a controller to bind it to filterCutoff";
const juce::String kBoundText = "MIDI Learn: CC 74 is bound to filterCutoff";
} // namespace

TEST (LearnBanner, ArmingWarnsBindingInformsAndGivingUpAfterEightSecondsDisarms)
{
    CQ7Test::EditorRig rig;
    auto editor = rig.open();
    auto& learn = rig.processor->getMidiLearn();
    auto& banner = editor->getBanner();
    ASSERT_GE (learn.indexOf ("filterCutoff"), 0);
    editor->ticks (1);
    EXPECT_EQ (banner.getLevel(), StatusBanner::None);

    // Armed: the Warning, once.
    editor->clockMs = 1000;
    learn.arm ("filterCutoff");
    editor->ticks (1);
    EXPECT_EQ (banner.getLevel(), StatusBanner::Warning);
    EXPECT_EQ (banner.getMessage(), kArmedText);
    EXPECT_TRUE (banner.isVisible());

    // Exactly 8000 ms later it still listens; a millisecond more and it gives up,
    // with no Info.
    editor->clockMs = 9000;
    editor->ticks (1);
    EXPECT_EQ (learn.armedId(), "filterCutoff");
    editor->clockMs = 9001;
    editor->ticks (1);
    EXPECT_EQ (learn.armedId(), "");
    editor->ticks (2);
    EXPECT_EQ (banner.getLevel(), StatusBanner::Warning);
    EXPECT_EQ (learn.boundController ("filterCutoff"), -1);

    // Armed again and bound by controller 74: the Info.
    editor->clockMs = 20000;
    learn.arm ("filterCutoff");
    editor->ticks (1);
    EXPECT_EQ (banner.getMessage(), kArmedText);
    learn.handleController (74, 64.0f); // the audio thread completes the learn
    editor->clockMs = 20500;
    editor->ticks (1);
    EXPECT_EQ (banner.getLevel(), StatusBanner::Info);
    EXPECT_EQ (banner.getMessage(), kBoundText);
    EXPECT_EQ (learn.boundController ("filterCutoff"), 74);

    // Armed once more on the parameter controller 74 already drives, then given
    // up: no Info.
    editor->clockMs = 30000;
    learn.arm ("filterCutoff");
    editor->ticks (1);
    EXPECT_EQ (banner.getLevel(), StatusBanner::Warning);
    editor->clockMs = 38001;
    editor->ticks (3);
    EXPECT_EQ (learn.armedId(), "");
    EXPECT_EQ (banner.getLevel(), StatusBanner::Warning);
    EXPECT_EQ (banner.getMessage(), kArmedText);

    // A hidden window still runs the learn clock.
    editor->showing = false;
    editor->clockMs = 50000;
    learn.arm ("filterCutoff");
    editor->ticks (1);
    editor->clockMs = 58001;
    editor->ticks (1);
    EXPECT_EQ (learn.armedId(), "");
    rig.close (editor);
}

TEST (LearnBanner, TheCounterWrapsWithoutGivingUpEarly)
{
    CQ7Test::EditorRig rig;
    auto editor = rig.open();
    auto& learn = rig.processor->getMidiLearn();
    editor->clockMs = 0xffffff00u;
    learn.arm ("filterCutoff");
    editor->ticks (1);
    editor->clockMs = 1000; // 1256 ms later, across the wrap
    editor->ticks (1);
    EXPECT_EQ (learn.armedId(), "filterCutoff");
    editor->clockMs = 0xffffff00u + 8001u;
    editor->ticks (1);
    EXPECT_EQ (learn.armedId(), "");
    rig.close (editor);
}
