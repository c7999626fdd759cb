// Text fields, popup menus, combo boxes and labels: fields and combo boxes are sunken wells, menus are
// raised plates with flat rows, and a combo box's menu rows use the combo box's own font.

#include "ui/controls/CQ7LookAndFeel.h"

#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/controls/CQ7Round.h"

namespace
{
const juce::Colour accent (0xff9ccbf0);

// Scales the alpha the colour already has, so a translucent colour stays in proportion: 128 with a
// factor of 0.5 becomes 64. Results above 255 are clamped; the factor must not be negative.
juce::Colour multipliedAlpha (juce::Colour colour, float factor)
{
    return colour.withAlpha (static_cast<juce::uint8> (
        juce::jmin (255, CQ7Round::nearestEven (colour.getAlpha() * static_cast<double> (factor)))));
}

// Draws the shadow inside a well's edge from an image made for this shape and scale. The colour is
// fixed and the opacity is applied only when the image is drawn, so a disabled control asks for
// the same image as an enabled one. With no image, nothing is drawn.
void drawInnerShadowAt (juce::Graphics& g, juce::Rectangle<float> area, float corner, float offsetY, float blur,
                        float alpha)
{
    const float scale = CQ7Neu::physicalScale (g);
    int pad = 0;
    // fetch has to run before blit, which needs both its image and the pad value passed through
    // it.
    if (const auto* image =
            CQ7Neu::detail::fetch (area, corner, offsetY, blur, 0.0f, true, juce::Colour (0xbf000000), scale, pad))
        CQ7Neu::detail::blit (g, *image, area, pad, scale, alpha);
}
} // namespace

void CQ7LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The field's own background colour only switches the well on; it is never painted.
    if (width < 4 || height < 4 || editor.findColour (juce::TextEditor::backgroundColourId, false).getAlpha() == 0)
        return;

    const float h = static_cast<float> (height);
    const float m = juce::jlimit (1.2f, 2.2f, 0.09f * h);
    // A third of the height, at most 8. drawTextEditorOutline repeats this formula, so change both
    // together or the focus ring will no longer follow the well's corners.
    const float corner = juce::jmin (0.33f * h, 8.0f);
    const juce::Rectangle<float> area (0.0f, 0.0f, static_cast<float> (width), h);

    g.setGradientFill (
        CQ7Neu::verticalGradient (0.0f, h, { { 0.0, juce::Colour (0xff0d0f12) }, { 1.0, juce::Colour (0xff191c21) } }));
    g.fillRoundedRectangle (area, corner);
    drawInnerShadowAt (g, area, corner, m, 2.4f * m, 1.0f);
}

void CQ7LookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The ring marks a field that can be typed into right now, so disabled, read-only and
    // unfocused fields get none. Passing true also counts focus held by a child of the editor.
    if (! editor.isEnabled() || editor.isReadOnly() || ! editor.hasKeyboardFocus (true))
        return;

    const float h = static_cast<float> (height);
    g.setColour (multipliedAlpha (editor.findColour (juce::TextEditor::focusedOutlineColourId), 0.8f));
    // Moved in by half a pixel so that the whole 1 pixel stroke falls inside the field's bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (static_cast<float> (width) - 1.0f, 0.0f),
                            juce::jmax (h - 1.0f, 0.0f), juce::jmin (0.33f * h, 8.0f), 1.0f);
}

void CQ7LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // A menu is a window of its own, cleared to white by the framework: the plate's translucent rim
    // needs the ground it is drawn over everywhere else.
    g.setColour (juce::Colour (0xff2b3038));
    g.fillRect (0, 0, width, height);
    CQ7Neu::fillSurface (g, { 0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height) }, 0.0f, 1.0f);
}

// Draws plain text rows in the local style and leaves separators, submenus, icons and shortcuts to
// the framework, as drawPlainMenuItem has no place for them.
void CQ7LookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                        bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                        const juce::String& text, const juce::String& shortcutKeyText,
                                        const juce::Drawable* icon, const juce::Colour* textColour)
{
    if (isSeparator || hasSubMenu || icon != nullptr || shortcutKeyText.isNotEmpty())
    {
        juce::LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                                 text, shortcutKeyText, icon, textColour);
        return;
    }

    // The font follows the row height: a row of 20 gives 18 times 0.62, about 11.2, held within 9
    // to 13.
    const float size = juce::jlimit (9.0f, 13.0f, (static_cast<float> (area.getHeight()) - 2.0f) * 0.62f);
    drawPlainMenuItem (g, area, isActive, isHighlighted, isTicked, text, textColour, CQ7Fonts::body (size));
}

void CQ7LookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                   bool isHighlighted, const juce::PopupMenu::Item& item,
                                                   const juce::PopupMenu::Options& options)
{
    // A default-constructed colour means the item has none of its own. The null pointer then makes
    // drawPlainMenuItem use the menu's text colour.
    const juce::Colour* colour = item.colour != juce::Colour() ? &item.colour : nullptr;
    auto* combo = dynamic_cast<juce::ComboBox*> (options.getTargetComponent());

    // Plain rows of a combo box skip drawPopupMenuItem, because that would size the font by row
    // height and not take the combo box's font.
    if (combo != nullptr && ! item.isSeparator && item.subMenu == nullptr && item.image == nullptr &&
        item.shortcutKeyDescription.isEmpty())
    {
        drawPlainMenuItem (g, area, item.isEnabled, isHighlighted, item.isTicked, item.text, colour,
                           getComboBoxFont (*combo));
        return;
    }

    // An item that has an ID and an empty submenu is treated as an ordinary row, without a submenu
    // arrow.
    const bool hasSubMenu = item.subMenu != nullptr && (item.itemID == 0 || item.subMenu->getNumItems() > 0);
    drawPopupMenuItem (g, area, item.isSeparator, item.isEnabled, isHighlighted, item.isTicked, hasSubMenu, item.text,
                       item.shortcutKeyDescription, item.image.get(), colour);
}

void CQ7LookAndFeel::drawPlainMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isActive,
                                        bool isHighlighted, bool isTicked, const juce::String& text,
                                        const juce::Colour* textColour, const juce::Font& font)
{
    const auto r = juce::Rectangle<int> (area.getX() + 2, area.getY() + 1, juce::jmax (0, area.getWidth() - 4),
                                         juce::jmax (0, area.getHeight() - 2))
                       .toFloat();

    // An inactive row is never highlighted, even under the mouse.
    if (isActive && isHighlighted)
    {
        g.setColour (juce::Colour (0xff3e5a73));
        g.fillRoundedRectangle (r, 4.0f);
    }

    if (isTicked)
    {
        g.setColour (accent);
        // The tick is a small bar that ends 4.5 from the row's left edge. Text starts at 9, ticked
        // or not, so all rows line up.
        g.fillRoundedRectangle (r.getX() + 2.0f, r.getCentreY() - 4.0f, 2.5f, 8.0f, 1.2f);
    }

    const auto base = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);
    // On the highlight the base colour wins over the accent. Elsewhere a ticked row takes the
    // accent even if the item brought its own colour.
    auto colour = (isActive && isHighlighted) ? base : (isTicked ? accent : base);
    colour = multipliedAlpha (colour, isActive ? 1.0f : 0.5f);

    g.setColour (colour);
    g.setFont (font);
    g.drawText (
        text,
        juce::Rectangle<float> (r.getX() + 9.0f, r.getY(), juce::jmax (r.getWidth() - 18.0f, 0.0f), r.getHeight()),
        juce::Justification::centredLeft, true);
}

// Plain rows do not use this size; they take theirs from the row height or from the combo box.
juce::Font CQ7LookAndFeel::getPopupMenuFont()
{
    return CQ7Fonts::body (17.0f);
}

void CQ7LookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                 const juce::String& sectionName)
{
    // Same size rule as in drawPopupMenuItem, so a header matches rows of equal height and differs
    // by its bold face.
    const float size = juce::jlimit (9.0f, 13.0f, (static_cast<float> (area.getHeight()) - 2.0f) * 0.62f);
    g.setFont (CQ7Fonts::bold (size));
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    g.drawFittedText (sectionName, area.getX() + 13, area.getY(), juce::jmax (0, area.getWidth() - 17),
                      area.getHeight(), juce::Justification::centredLeft, 1);
}

juce::Font CQ7LookAndFeel::getAlertWindowTitleFont()
{
    return CQ7Fonts::bold (17.0f);
}

juce::Font CQ7LookAndFeel::getAlertWindowMessageFont()
{
    return CQ7Fonts::body (14.0f);
}

juce::Font CQ7LookAndFeel::getAlertWindowFont()
{
    return CQ7Fonts::body (12.0f);
}

// Width kept for the arrow, shared by drawComboBox and positionComboBoxText so that text and arrow
// do not overlap. A quarter of the width is used from 48 up, which starts at the same 12 as below
// it; a width of 100 gives 25, and from 120 it stays at 30.
int CQ7LookAndFeel::comboArrowZone (int width, bool prominent)
{
    if (prominent)
        return 18;
    return width < 48 ? 12 : juce::jmin (width / 4, 30);
}

bool CQ7LookAndFeel::isProminentCombo (const juce::ComboBox& box)
{
    return static_cast<bool> (box.getProperties().getWithDefault ("cq7Prominent", false));
}

// Picks one size for the whole list by measuring every item, so the text does not change size with
// the selection. An empty list keeps the size taken from the height.
juce::Font CQ7LookAndFeel::prominentComboFont (juce::ComboBox& box)
{
    const float w = static_cast<float> (box.getWidth());
    float size = juce::jlimit (10.0f, 16.0f, static_cast<float> (box.getHeight()) - 8.0f);

    const auto start = CQ7Fonts::body (size);
    float widest = 0.0f;
    for (int i = 0; i < box.getNumItems(); ++i)
        widest = juce::jmax (widest, start.getStringWidthFloat (box.getItemText (i)));

    if (widest > 0.0f)
    {
        // Shrinking starts only when 85% of the widest item exceeds the width less 24. At size 16
        // with a widest item of 120, fit is 102; a box 100 wide offers 76, so the size drops to
        // about 11.9. The floor of 10 also covers boxes narrower than 24.
        const float fit = 0.85f * widest;
        if (w - 24.0f < fit)
            size = juce::jmax (10.0f, (w - 24.0f) * size / fit);
    }
    return CQ7Fonts::body (size);
}

// The framework's button state and button rectangle are ignored; the arrow is placed by
// comboArrowZone alone.
void CQ7LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                   juce::ComboBox& box)
{
    const float w = static_cast<float> (width);
    const float h = static_cast<float> (height);
    const float m = juce::jlimit (1.0f, 2.0f, 0.09f * h);
    const float corner = juce::jmin (0.33f * h, 8.0f);
    const bool enabled = box.isEnabled();
    const float a = enabled ? 1.0f : 0.6f;
    const juce::Rectangle<float> area (0.0f, 0.0f, w, h);

    CQ7Neu::fillWell (g, area, corner, a);
    drawInnerShadowAt (g, area, corner, m, 2.2f * m, a);

    const float zone = static_cast<float> (comboArrowZone (width, isProminentCombo (box)));
    // The arrow is centred in its zone: a width of 100 gives a zone of 25 and a centre at 87.5.
    const float cx = w - zone + zone * 0.5f;
    const float cy = h * 0.5f;
    const float aw = juce::jlimit (4.0f, 8.0f, 0.45f * zone);
    const float ah = 0.55f * aw;
    juce::Path chevron;
    chevron.startNewSubPath (cx - aw * 0.5f, cy - ah * 0.5f);
    chevron.lineTo (cx, cy + ah * 0.5f);
    chevron.lineTo (cx + aw * 0.5f, cy - ah * 0.5f);
    g.setColour (multipliedAlpha (box.findColour (juce::ComboBox::arrowColourId), enabled ? 0.95f : 0.4f));
    g.strokePath (chevron, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Also called for the popup's rows, so the list matches the closed box. A height of 16 gives size
// 11, and from 18 up it stays at 13.
juce::Font CQ7LookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    if (isProminentCombo (box))
        return prominentComboFont (box);
    return CQ7Fonts::body (juce::jlimit (9.0f, 13.0f, static_cast<float> (juce::jmax (box.getHeight(), 8) - 5)));
}

void CQ7LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const bool prominent = isProminentCombo (box);
    int labelWidth = box.getWidth() - comboArrowZone (box.getWidth(), prominent);
    // A box narrower than its arrow zone would give a negative width, so the label keeps at least
    // 1.
    if (labelWidth < 2)
        labelWidth = 1;
    label.setBounds (1, 1, labelWidth, box.getHeight() - 2);
    // Only the prominent form sets a border; otherwise the label keeps the one it has.
    if (prominent)
        label.setBorderSize (juce::BorderSize<int> (1, 3, 1, 3));
    label.setFont (getComboBoxFont (box));
}

// The target component is what lets drawPopupMenuItemWithOptions find the combo box and its font;
// without it the rows would be drawn as those of an ordinary menu.
juce::PopupMenu::Options CQ7LookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withInitiallySelectedItem (box.getSelectedId())
        .withMinimumWidth (box.getWidth())
        .withMaximumNumColumns (1)
        .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::downwards)
        .withStandardItemHeight (isProminentCombo (box) ? 22 : label.getHeight());
}

// Only the height and the extra kerning are taken from the label's own font; its typeface gives
// way to the shared body font.
juce::Font CQ7LookAndFeel::getLabelFont (juce::Label& label)
{
    const auto own = label.getFont();
    return CQ7Fonts::body (own.getHeight()).withExtraKerningFactor (own.getExtraKerningFactor());
}
