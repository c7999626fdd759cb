/*
 * Builds one label per category and one chip per keyword, sizes them to the component and lights
 * them from the prompt. The constructor and place walk the keyword table in the same order, and
 * resized pairs chips and rectangles by index, so both loops must change together. layout tries
 * several calls of place and returns the best result without touching the children. A click only
 * reports its term; a chip changes its lit state when refreshFromText is called with the new
 * prompt.
 */
#include "ai/PromptKeywordBuilder.h"

#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/controls/CQ7Round.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// Largest first, because layout takes the first size that fits and treats the last entry as the
// fallback.
constexpr float kFontSizes[] = { 15.0f, 14.5f, 14.0f, 13.5f, 13.0f, 12.5f, 12.0f };
constexpr int kBaseCategoryGap = 8;
constexpr int kMaxChipHeight = 30;
constexpr int kMaxExtraCategoryGap = 10;
constexpr int kLabelColumnMargin = 14;

int textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth());
}
} // namespace

// Clicking does not toggle the chip, so its lit state follows the prompt text alone, and it takes
// no keyboard focus from a text field in use. keyword is a reference, so the entry passed in must
// outlive the chip; the static table ensures that.
PromptKeywordBuilder::Chip::Chip (const CQ7PromptKeywords::Keyword& k)
    : PopupSafeMouse<juce::Button> (k.label), keyword (k)
{
    setButtonText (k.label);
    setClickingTogglesState (false);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void PromptKeywordBuilder::Chip::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    // The inset leaves room inside the bounds for the shadow of a raised chip: 2.2 at height 22, 3
    // from height 30 up.
    const float i = juce::jlimit (1.5f, 3.0f, 0.1f * h);
    const juce::Rectangle<float> r (i, i, std::max (w - 2.0f * i, 0.0f), std::max (h - 2.0f * i, 0.0f));
    const float radius = r.getHeight() * 0.5f;
    const bool on = getToggleState();
    const float scale = CQ7Neu::physicalScale (g);

    if (down || on)
    {
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff0d0f12), r.getY(),
                                                           juce::Colour (0xff191c21), r.getBottom()));
        g.fillRoundedRectangle (r, radius);
        if (on)
        {
            // The tint's alpha rises from 0x4c at rest through 0x5c under the mouse to 0x6b while
            // pressed.
            auto tint = juce::Colour (down ? 0x6bd9c9a3 : 0x4cd9c9a3);
            if (! down && highlighted)
                tint = tint.withAlpha ((juce::uint8) 0x5c);
            g.setColour (tint);
            g.fillRoundedRectangle (r, radius);
        }
        int pad = 0;
        if (const auto* image = CQ7Neu::detail::fetch (r, radius, 0.6f * i, 1.3f * i, 0.0f, true,
                                                       juce::Colour (0xbf000000), scale, pad))
            CQ7Neu::detail::blit (g, *image, r, pad, scale, 1.0f);
        if (on)
        {
            g.setColour (juce::Colour (0x9ed9c9a3));
            g.drawRoundedRectangle (i + 0.5f, i + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f, radius, 1.0f);
        }
    }
    else
    {
        // Removes 1.5 units divided by the drawing scale from the inset; the floor keeps the
        // shadow's size above zero on small chips.
        const float d = std::max (i - 1.5f / scale, 0.5f) / 19.0f;
        CQ7Neu::drawShadow (g, r, radius, 8.0f * d, 12.0f * d, -4.0f * d, juce::Colour (0xcc000000));
        CQ7Neu::fillTouchFace (g, r, radius, false, highlighted ? 0.05f : 0.0f);
    }

    g.setFont (CQ7Fonts::body (style.fontSize));
    if (on)
    {
        CQ7LookAndFeel::drawGlowText (g, getButtonText(), getLocalBounds(), juce::Colour (0xffd9c9a3), true, 1.0f);
    }
    else
    {
        g.setColour (juce::Colour (0xfff3f6f9).withAlpha ((juce::uint8) (highlighted ? 0xff : 0xd1)));
        g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
    }
}

PromptKeywordBuilder::PromptKeywordBuilder()
{
    // Clicks between the chips pass through to whatever lies behind, while the chips still get
    // theirs.
    setInterceptsMouseClicks (false, true);
    for (const auto& category : CQ7PromptKeywords::categories())
    {
        auto label = std::make_unique<juce::Label>();
        label->setText (category.label, juce::dontSendNotification);
        label->setFont (CQ7Fonts::bold (10.0f));
        label->setColour (juce::Label::textColourId, juce::Colour (0xffaeb6c1));
        label->setBorderSize ({ 0, 2, 0, 2 });
        label->setJustificationType (juce::Justification::centredLeft);
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
        labels.push_back (std::move (label));

        for (const auto& keyword : category.keywords)
        {
            auto chip = std::make_unique<Chip> (keyword);
            // The callback is read at click time, so it may be set or replaced after construction.
            chip->onClick = [this, term = juce::String (keyword.term)]
            {
                if (onKeywordClicked)
                    onKeywordClicked (term);
            };
            addAndMakeVisible (*chip);
            chips.push_back (std::move (chip));
        }
    }
}

PromptKeywordBuilder::~PromptKeywordBuilder() = default;

PromptKeywordBuilder::Placement PromptKeywordBuilder::place (int width, float fontSize, int categoryGap,
                                                             int chipHeight) const
{
    ++placeCalls;
    // Maps font sizes 12 to 15 onto 0 to 1: size 12 gives chips 22 high with padding 10, size 15
    // gives 30 and 12.
    const float m = (fontSize - 12.0f) / 3.0f;
    Placement out;
    auto& s = out.style;
    s.fontSize = fontSize;
    s.labelFontSize = 10.0f + 2.0f * m;
    s.chipHeight = chipHeight > 0 ? chipHeight : CQ7Round::nearestEven (22.0 + 8.0 * m);
    s.padding = CQ7Round::nearestEven (10.0 + 2.0 * m);
    s.gap = CQ7Round::nearestEven (5.0 + 2.0 * m);
    s.rowGap = 4;

    const auto& table = CQ7PromptKeywords::categories();
    const auto labelFont = CQ7Fonts::bold (s.labelFontSize);
    int widest = 0;
    for (const auto& category : table)
        widest = std::max (widest, textWidth (labelFont, category.label));
    s.labelWidth = widest + kLabelColumnMargin;

    const int space = std::max (width - s.labelWidth, 0);
    const auto chipFont = CQ7Fonts::body (fontSize);
    out.categoryGap = categoryGap;
    int y = 0;
    for (std::size_t c = 0; c < table.size(); ++c)
    {
        const int top = c == 0 ? y : y + categoryGap;
        int rows = 0;
        int x = 0;
        for (const auto& keyword : table[c].keywords)
        {
            const int chipWidth = textWidth (chipFont, keyword.label) + 2 * s.padding;
            // The test on x places the first chip of a row even when it is wider than the space,
            // which would otherwise leave an empty row above it. The gap after the last chip does
            // not count towards the width.
            if (x > 0 && x + chipWidth > space)
            {
                ++rows;
                x = 0;
            }
            out.chips.emplace_back (s.labelWidth + x, top + rows * (s.chipHeight + s.rowGap), chipWidth, s.chipHeight);
            x += chipWidth + s.gap;
        }
        out.labels.emplace_back (0, top, s.labelWidth, s.chipHeight);
        out.rows.push_back (rows + 1);
        if (rows > 0)
            out.fits = false;
        // Two rows of height 22 with a row gap of 4 end 48 below top. The category gap is added
        // only before the next category, so requiredHeight has no trailing gap.
        y = top + (rows + 1) * s.chipHeight + rows * s.rowGap;
    }
    out.requiredHeight = y;
    return out;
}

PromptKeywordBuilder::Placement PromptKeywordBuilder::layout (int width, int height) const
{
    std::optional<Placement> chosen;
    for (float size : kFontSizes)
    {
        auto tried = place (width, size, kBaseCategoryGap, 0);
        if (tried.fits && tried.requiredHeight <= height)
        {
            chosen = std::move (tried);
            break;
        }
        // The exact comparison holds because size is a copy of an array entry. Returning here
        // means chosen is set whenever the loop is left by the break.
        if (size == kFontSizes[std::size (kFontSizes) - 1])
            return tried; // nothing fits: the smallest size, wrapped and maybe taller than the space
    }

    Placement kept = std::move (*chosen);
    const float size = kept.style.fontSize;
    // Chip height does not affect widths, so the rows stay unwrapped and only the height is
    // tested. If the width limits the font to 12, a height of 220 ends at chips of 24: seven rows
    // and six gaps need 216, while 25 would need 223.
    for (int chipHeight = kept.style.chipHeight + 1; chipHeight <= kMaxChipHeight; ++chipHeight)
    {
        auto taller = place (width, size, kBaseCategoryGap, chipHeight);
        if (taller.requiredHeight > height)
            break;
        kept = std::move (taller);
    }

    const int n = (int) kept.rows.size();
    if (n >= 2)
    {
        // Division rounds down, so the widened gaps cannot exceed the height. At font size 15 the
        // seven rows need 258; a height of 300 leaves 42, which adds 7 to each of the six gaps.
        // Beyond the cap the rest stays empty at the bottom.
        const int extra = (height - kept.requiredHeight) / (n - 1);
        if (extra > 0)
            return place (width, size, kBaseCategoryGap + std::min (extra, kMaxExtraCategoryGap),
                          kept.style.chipHeight);
    }
    return kept;
}

void PromptKeywordBuilder::refreshFromText (const juce::String& prompt)
{
    for (auto& chip : chips)
    {
        const bool lit = CQ7PromptKeywords::containsTerm (prompt, chip->keyword.term);
        // A notification would count as a click, run onClick and report the term again.
        if (lit != chip->getToggleState())
            chip->setToggleState (lit, juce::dontSendNotification);
    }
}

void PromptKeywordBuilder::resized()
{
    const auto placement = layout (getWidth(), getHeight());
    for (std::size_t i = 0; i < chips.size(); ++i)
    {
        // Set before the repaint, which is requested explicitly because setBounds with unchanged
        // bounds would not redraw a new style.
        chips[i]->style = placement.style;
        chips[i]->repaint();
        chips[i]->setBounds (placement.chips[i]);
    }
    for (std::size_t i = 0; i < labels.size(); ++i)
    {
        labels[i]->setFont (CQ7Fonts::bold (placement.style.labelFontSize));
        labels[i]->setBounds (placement.labels[i]);
    }
}
