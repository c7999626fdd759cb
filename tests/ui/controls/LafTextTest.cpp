/*
 * Checks the text side of CQ7LookAndFeel: combo box fonts and label placement, popup options, menu
 * rows, text fields and labels. Most tests call the look-and-feel's methods directly on off-screen
 * components and compare the resulting bounds and fonts, or pixels read from a Canvas. A counting
 * subclass sits between the tests and the real class to reveal which of two routes a menu row
 * took. Its counters keep growing until a test resets them.
 */
#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7LookAndFeel.h"

#include "ui/controls/PaintProbe.h"

#include <memory>

using PaintProbe::Canvas;
using PaintProbe::exactly;

namespace
{
// Counts which rows take the flat path and which the framework's, and keeps the font of the last flat row.
struct CountingLookAndFeel : CQ7LookAndFeel
{
    // Tests reset both counters before drawing a row; the last font is simply overwritten by the
    // next flat row.
    int plainRows = 0;
    int frameworkRows = 0;
    juce::Font lastPlainFont;

    // The base class reaches drawPlainMenuItem through a virtual call, which lands in the override
    // below and raises plainRows. If the count has not moved when the base returns, the row was
    // left to the framework.
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override
    {
        const int before = plainRows;
        CQ7LookAndFeel::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                           shortcutKeyText, icon, textColour);
        if (plainRows == before)
            ++frameworkRows;
    }

    // Records the call and its font, then draws as usual, so counting does not change the pixels.
    void drawPlainMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isActive, bool isHighlighted,
                            bool isTicked, const juce::String& text, const juce::Colour* textColour,
                            const juce::Font& font) override
    {
        ++plainRows;
        lastPlainFont = font;
        CQ7LookAndFeel::drawPlainMenuItem (g, area, isActive, isHighlighted, isTicked, text, textColour, font);
    }
};

struct LafText : ::testing::Test
{
    // First member, so it outlives lf, which needs JUCE to be initialised.
    juce::ScopedJuceInitialiser_GUI gui;
    CountingLookAndFeel lf;

    // Components live in the test body, so they are gone before lf is.
    template <typename C> C& adopt (C& component)
    {
        // The component does not take ownership of lf; the same reference comes back so that calls
        // can be chained.
        component.setLookAndFeel (&lf);
        return component;
    }
};

// A plain row that can be chosen. The ID must not be 0, which JUCE reserves for a menu closed
// without a choice.
juce::PopupMenu::Item menuItem (const juce::String& text)
{
    juce::PopupMenu::Item item (text);
    item.itemID = 1;
    return item;
}
} // namespace

// The plain zones match a quarter of the width, held between 12 and 30: 100 px gives 25, while 200
// px gives 30 instead of 50. A prominent box keeps 18 at every width tested.
TEST_F (LafText, ArrowZoneFollowsWidthAndIsFixedWhenProminent)
{
    const struct
    {
        int width;
        int zone;
    } cases[] = { { 47, 12 }, { 48, 12 }, { 100, 25 }, { 200, 30 } };
    for (const auto& c : cases)
    {
        for (const bool prominent : { false, true })
        {
            SCOPED_TRACE (testing::Message() << c.width << (prominent ? " prominent" : ""));
            const int zone = prominent ? 18 : c.zone;
            EXPECT_EQ (CQ7LookAndFeel::comboArrowZone (c.width, prominent), zone);

            juce::ComboBox box;
            juce::Label label;
            if (prominent)
                box.getProperties().set ("cq7Prominent", true);
            box.setBounds (0, 0, c.width, 24);
            // The box needs its bounds and property by now, as both decide the label's place and
            // font. The label starts 1 px in and gives up the zone's width: at 100 px it is 75
            // wide, or 82 when prominent.
            lf.positionComboBoxText (box, label);
            EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (1, 1, c.width - zone, 22));
            EXPECT_EQ (label.getBorderSize(),
                       prominent ? juce::BorderSize<int> (1, 3, 1, 3) : juce::BorderSize<int> (1, 5, 1, 5));
            EXPECT_EQ (label.getFont(), lf.getComboBoxFont (box));
        }
    }
}

TEST_F (LafText, ComboFontFollowsHeightAndProminentTextShrinksToTheWidestItem)
{
    // The height drives the size only in the middle: 6 and 12 px both end at the lower limit of 9,
    // 20 and 40 px at the upper limit of 13.
    const struct
    {
        int height;
        float size;
    } plain[] = { { 6, 9.0f }, { 12, 9.0f }, { 16, 11.0f }, { 20, 13.0f }, { 40, 13.0f } };
    for (const auto& c : plain)
    {
        juce::ComboBox box;
        box.setBounds (0, 0, 120, c.height);
        EXPECT_EQ (lf.getComboBoxFont (box), CQ7Fonts::body (c.size)) << c.height;
    }

    juce::ComboBox box;
    box.getProperties().set ("cq7Prominent", true);
    box.addItem ("Saw", 1);
    box.addItem ("Pulse width modulated square wave", 2);
    box.setBounds (0, 0, 100, 30);

    const float start = 16.0f; // clamp(30 - 8, 10, 16)
    float widest = 0.0f;
    // The widest item counts, not the selected one, so the size does not change with the
    // selection.
    for (int i = 0; i < box.getNumItems(); ++i)
        widest = juce::jmax (widest, CQ7Fonts::body (start).getStringWidthFloat (box.getItemText (i)));
    // These limits make the sizes below predictable whatever the exact glyph widths: the text is
    // far too wide for the 100 px box, yet 0.85 * 260 = 221 fits easily at 400 px.
    ASSERT_GT (widest, 180.0f);
    ASSERT_LT (widest, 260.0f);
    // 76 is the text width left in a 100 px box: less the 18 px arrow zone and 3 px of border on
    // each side. For a widest item of 180 to 260 px the quotient is about 7.9 to 5.5, so the lower
    // limit of 10 decides.
    const float expected = juce::jmax (10.0f, 76.0f * start / (0.85f * widest));
    EXPECT_NEAR (CQ7LookAndFeel::prominentComboFont (box).getHeight(), expected, 1.0e-4f);
    EXPECT_EQ (lf.getComboBoxFont (box), CQ7LookAndFeel::prominentComboFont (box));

    box.setSize (400, 30);
    EXPECT_FLOAT_EQ (CQ7LookAndFeel::prominentComboFont (box).getHeight(), 16.0f);
    box.setSize (40, 30);
    EXPECT_FLOAT_EQ (CQ7LookAndFeel::prominentComboFont (box).getHeight(), 10.0f);
}

TEST_F (LafText, ComboPopupOptions)
{
    for (const bool prominent : { false, true })
    {
        SCOPED_TRACE (prominent);
        juce::ComboBox box;
        juce::Label label;
        if (prominent)
            box.getProperties().set ("cq7Prominent", true);
        for (int id = 1; id <= 5; ++id)
            box.addItem ("Item " + juce::String (id), id);
        box.setSelectedId (3, juce::dontSendNotification);
        box.setBounds (0, 0, 150, 30);
        // Has to come before the options are requested: a plain box takes its row height from the
        // label, which gets its 30 - 2 = 28 px here. A prominent box uses 22 regardless.
        lf.positionComboBoxText (box, label);

        const auto options = lf.getOptionsForComboBoxPopupMenu (box, label);
        EXPECT_EQ (options.getTargetComponent(), &box);
        EXPECT_EQ (options.getInitiallySelectedItemId(), 3);
        EXPECT_EQ (options.getMinimumWidth(), 150);
        EXPECT_EQ (options.getMaximumNumColumns(), 1);
        EXPECT_EQ (options.getPreferredPopupDirection(), juce::PopupMenu::Options::PopupDirection::downwards);
        EXPECT_EQ (options.getStandardItemHeight(), prominent ? 22 : label.getHeight());
        EXPECT_EQ (label.getHeight(), 28);
    }
}

// Rows with a separator, shortcut, icon or working sub-menu go to the framework; the rest are
// drawn flat. Each kind is built by a small factory, so every pass starts with a fresh item.
TEST_F (LafText, FrameworkDrawsSpecialRowsAndPlainRowsAreFlat)
{
    juce::ComboBox combo;
    combo.setBounds (0, 0, 120, 24);
    juce::PopupMenu sub;
    sub.addItem (7, "Inner");

    const auto separator = []
    {
        juce::PopupMenu::Item i;
        i.isSeparator = true;
        return i;
    };
    const auto withShortcut = []
    {
        auto i = menuItem ("Copy");
        i.shortcutKeyDescription = "Ctrl+C";
        return i;
    };
    const auto withIcon = []
    {
        auto i = menuItem ("Load");
        i.image = std::make_unique<juce::DrawableRectangle>();
        return i;
    };
    const auto withSub = [&sub]
    {
        auto i = menuItem ("More");
        // With ID 0 the row only opens its sub-menu and cannot itself be chosen.
        i.itemID = 0;
        i.subMenu = std::make_unique<juce::PopupMenu> (sub);
        return i;
    };
    // Keeps the ID of 1 from menuItem. An empty sub-menu on a row with its own ID does not count
    // as one, so the row is drawn flat.
    const auto withEmptySub = []
    {
        auto i = menuItem ("Empty");
        i.subMenu = std::make_unique<juce::PopupMenu>();
        return i;
    };
    const auto plain = [] { return menuItem ("Saw"); };

    const struct
    {
        const char* name;
        std::function<juce::PopupMenu::Item()> make;
        bool plainRow;
        bool comboFont; // a combo box's flat rows use the combo box's font
    } cases[] = {
        { "separator", separator, false, false },
        { "shortcut", withShortcut, false, false },
        { "icon", withIcon, false, false },
        { "sub-menu", withSub, false, false },
        { "empty sub-menu with an ID", withEmptySub, true, false },
        { "plain", plain, true, true },
    };

    for (const auto& c : cases)
    {
        for (const bool inCombo : { false, true })
        {
            SCOPED_TRACE (testing::Message() << c.name << (inCombo ? " in a combo" : ""));
            // Reset for each pass, so the counts below describe exactly one row.
            lf.plainRows = lf.frameworkRows = 0;
            // The target component is what links a menu to its combo box; default options have
            // none.
            const auto options =
                inCombo ? juce::PopupMenu::Options().withTargetComponent (&combo) : juce::PopupMenu::Options();
            Canvas canvas (200, 24);
            lf.drawPopupMenuItemWithOptions (canvas.g, { 0, 0, 200, 24 }, true, c.make(), options);
            EXPECT_EQ (lf.plainRows, c.plainRow ? 1 : 0);
            EXPECT_EQ (lf.frameworkRows, c.plainRow ? 0 : 1);
            if (c.comboFont && inCombo)
            {
                EXPECT_EQ (lf.lastPlainFont, lf.getComboBoxFont (combo));
            }
        }
    }

    // Outside a combo box a flat row's font follows the row height.
    for (const auto& [height, size] : { std::pair<int, float> { 24, 13.0f }, { 20, 11.16f }, { 16, 9.0f } })
    {
        Canvas row (200, height);
        lf.drawPopupMenuItemWithOptions (row.g, { 0, 0, 200, height }, false, plain(), {});
        EXPECT_NEAR (lf.lastPlainFont.getHeight(), size, 1.0e-4f) << height;
    }

    // A prominent combo box lends its larger font to the rows.
    combo.getProperties().set ("cq7Prominent", true);
    // The prominent size is measured from the box's items, so one is added first.
    combo.addItem ("Saw", 1);
    combo.setSize (200, 30);
    Canvas row (200, 22);
    lf.drawPopupMenuItemWithOptions (row.g, { 0, 0, 200, 22 }, false, plain(),
                                     juce::PopupMenu::Options().withTargetComponent (&combo));
    EXPECT_EQ (lf.lastPlainFont, CQ7LookAndFeel::prominentComboFont (combo));
}

TEST_F (LafText, PlainRowHighlightAndTickBar)
{
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        Canvas c (200, 24, scale);
        // Active, highlighted and ticked at once. One probe sits far right of the short text and
        // shows the highlight, the other near the left edge hits the tick bar.
        lf.drawPlainMenuItem (c.g, { 0, 0, 200, 24 }, true, true, true, "Saw", nullptr, CQ7Fonts::body (13.0f));
        EXPECT_TRUE (exactly (c.at (150.0f, 3.0f), 0xff3e5a73));
        EXPECT_TRUE (exactly (c.at (4.5f, 11.5f), 0xff9ccbf0));

        // An inactive row is never highlighted.
        Canvas inactive (200, 24, scale);
        lf.drawPlainMenuItem (inactive.g, { 0, 0, 200, 24 }, false, true, false, "Saw", nullptr,
                              CQ7Fonts::body (13.0f));
        // Only the right half is checked, since the text is still drawn on the left.
        EXPECT_TRUE (inactive.transparentIn ({ 100.0f, 0.0f, 100.0f, 24.0f }));
    }

    Canvas background (100, 60);
    lf.drawPopupMenuBackground (background.g, 100, 60);
    // The menu background has to be fully opaque in the middle, or whatever lies under the popup
    // would show through.
    EXPECT_EQ (background.at (50.0f, 30.0f).getAlpha(), 0xff);
}

TEST_F (LafText, TextFieldWellIsSwitchedByItsOwnBackgroundColour)
{
    juce::TextEditor field;
    adopt (field).setBounds (0, 0, 120, 24);

    Canvas opaque (120, 24);
    lf.fillTextEditorBackground (opaque.g, 120, 24, field);
    EXPECT_EQ (opaque.at (60.0f, 20.0f).getAlpha(), 0xff);
    EXPECT_TRUE (PaintProbe::isDark (opaque.at (60.0f, 20.0f)));

    // The field's own background colour acts as the switch: fully transparent means that no well
    // is drawn at all.
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    Canvas clear (120, 24);
    lf.fillTextEditorBackground (clear.g, 120, 24, field);
    EXPECT_TRUE (clear.blank());

    // Too small for a well.
    field.removeColour (juce::TextEditor::backgroundColourId);
    // The colour override is gone again, so only the width of 3 px can be the reason for an empty
    // canvas.
    Canvas tiny (3, 24);
    lf.fillTextEditorBackground (tiny.g, 3, 24, field);
    EXPECT_TRUE (tiny.blank());

    // Without keyboard focus there is no ring.
    Canvas outline (120, 24);
    lf.drawTextEditorOutline (outline.g, 120, 24, field);
    EXPECT_TRUE (outline.blank());
}

// A label's font gives only its height and tracking; the typeface is always replaced, so both the
// serif family and the bold style are dropped.
TEST_F (LafText, LabelsAreInterRegularAtTheirFontsHeightAndTracking)
{
    juce::Label label;
    label.setFont (juce::Font ("Serif", 17.0f, juce::Font::bold).withExtraKerningFactor (0.05f));
    const auto font = lf.getLabelFont (label);
    EXPECT_FLOAT_EQ (font.getHeight(), 17.0f);
    EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.05f);
    // Compares pointers, not names: labels have to share the one typeface object that CQ7Fonts
    // hands out.
    EXPECT_EQ (font.getTypefacePtr().get(), CQ7Fonts::getRegularTypeface().get());
}

TEST_F (LafText, ComboBoxIsAWellWithAChevron)
{
    juce::ComboBox box;
    adopt (box).setBounds (0, 0, 120, 24);
    Canvas c (120, 24);
    // The button rectangle is passed as zeros, so the chevron's place has to come from the width:
    // 120 / 4 = 30 px of zone, from x 90 to 120, centred on 105.
    lf.drawComboBox (c.g, 120, 24, false, 0, 0, 0, 0, box);
    EXPECT_TRUE (PaintProbe::isDark (c.at (40.0f, 20.0f)));
    // The chevron's point, white at 0.95, in the middle of the 30 px zone.
    EXPECT_TRUE (c.anyIn ({ 100.0f, 8.0f, 10.0f, 8.0f }, [] (juce::Colour p) { return p.getRed() > 0x80; }));

    box.setEnabled (false);
    Canvas disabled (120, 24);
    lf.drawComboBox (disabled.g, 120, 24, false, 0, 0, 0, 0, box);
    // Disabled boxes are drawn at 0.6 of full alpha: 0.6 * 255 = 153.
    EXPECT_NEAR (disabled.at (40.0f, 20.0f).getAlpha(), 153, 2);
}
