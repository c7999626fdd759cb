// The text field's focus ring follows real keyboard focus, which needs a window on a display.

#include "ui/controls/CQ7LookAndFeel.h"

#include "DesktopWindow.h"
#include "ui/controls/PaintProbe.h"

namespace
{
// A text field with a focusable child inside it and a focusable sibling outside it, so that focus
// can sit on the field, within it or elsewhere in the same window.
struct FocusWindow : juce::Component
{
    explicit FocusWindow (juce::LookAndFeel& lf)
    {
        setLookAndFeel (&lf);
        field.setWantsKeyboardFocus (true);
        child.setWantsKeyboardFocus (true);
        other.setWantsKeyboardFocus (true);
        addAndMakeVisible (field);
        field.addAndMakeVisible (child);
        addAndMakeVisible (other);
        setBounds (40, 40, 320, 120);
        field.setBounds (20, 20, 200, 28);
        child.setBounds (150, 4, 20, 20);
        other.setBounds (20, 70, 60, 30);
    }

    ~FocusWindow() override { setLookAndFeel (nullptr); }

    juce::TextEditor field;
    juce::Component child;
    juce::Component other;
};

// The ring: the field's outline colour at 0.8 alpha along its top edge.
int ringAlpha (CQ7LookAndFeel& lf, juce::TextEditor& field, float scale)
{
    // Only the outline is painted, on a canvas of the field's size, so the field's own text and
    // background can't reach the probe. The field is still passed in, since its live state decides
    // the ring.
    PaintProbe::Canvas c (field.getWidth(), field.getHeight(), scale);
    lf.drawTextEditorOutline (c.g, field.getWidth(), field.getHeight(), field);
    // Middle of the 200 px wide field, half a pixel down, which is inside the top edge line.
    const auto top = c.at (100.0f, 0.5f);
    if (top.getAlpha() > 0)
    {
        // Alpha is judged by the caller, so it is forced to full here and only the hue is
        // compared. The cast picks the 0 to 255 overload of withAlpha rather than the 0 to 1 float
        // one.
        EXPECT_TRUE (PaintProbe::near (top.withAlpha (static_cast<juce::uint8> (0xff)), 0xff9ccbf0, 2));
    }
    return top.getAlpha();
}
} // namespace

TEST (LafText, FocusRingShowsWhileTheFieldOrAChildHasKeyboardFocus)
{
    CQ7LookAndFeel lf;
    FocusWindow window (lf);
    ASSERT_TRUE (CQ7GuiTest::showOnDesktop (window));

    enum Target
    {
        fieldItself,
        fieldChild,
        elsewhere
    };
    // Each row gives where the focus goes, whether the field is read-only and whether a ring must
    // show. Read-only wins over focus in the last row.
    const struct
    {
        const char* name;
        Target target;
        bool readOnly;
        bool ring;
    } cases[] = {
        { "field focused", fieldItself, false, true },
        { "child focused", fieldChild, false, true },
        { "focus elsewhere", elsewhere, false, false },
        { "read-only, child focused", fieldChild, true, false },
    };
    for (const auto& c : cases)
    {
        for (const float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (testing::Message() << c.name << " at " << scale);
            // The window is shared by all rows, so the flag is set afresh each time, before the
            // focus moves.
            window.field.setReadOnly (c.readOnly);
            auto& target = c.target == fieldItself ? static_cast<juce::Component&> (window.field)
                                                   : (c.target == fieldChild ? window.child : window.other);
            ASSERT_TRUE (CQ7GuiTest::focus (target));
            const int alpha = ringAlpha (lf, window.field, scale);
            if (c.ring)
                EXPECT_NEAR (alpha, 204, 2);
            else
                EXPECT_EQ (alpha, 0);
        }
    }
    window.field.setReadOnly (false);
}

TEST (LafText, DisabledFieldNeverShowsTheRing)
{
    CQ7LookAndFeel lf;
    FocusWindow window (lf);
    ASSERT_TRUE (CQ7GuiTest::showOnDesktop (window));
    ASSERT_TRUE (CQ7GuiTest::focus (window.field));
    // Proves the ring was there first, so the zeros below come from disabling the field and not
    // from focus that never arrived.
    ASSERT_NEAR (ringAlpha (lf, window.field, 1.0f), 204, 2);

    window.field.setEnabled (false);
    // Lets messages caused by the disabling run before the outline is drawn again.
    CQ7Test::pumpMessages();
    EXPECT_EQ (ringAlpha (lf, window.field, 1.0f), 0);
    EXPECT_EQ (ringAlpha (lf, window.field, 2.0f), 0);
}
