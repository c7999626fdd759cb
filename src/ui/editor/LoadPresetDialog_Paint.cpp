// The preset browser's layout and painting: the window, the list well and one row.

#include "ui/editor/LoadPresetDialog.h"

#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int kMargin = 14;
constexpr int kChipHeight = 20;
constexpr int kChipGap = 4;
// One chip height plus one gap (20 + 4). resized() drops the gap after the last row by subtracting
// kChipGap, so these three values must change together.
constexpr int kChipRowPitch = 24;

// Row of each chip (0 or 1), -1 for a hidden chip: all in one row when they fit, else the most even
// two-row split, else greedily with whatever would need a third row hidden.
juce::Array<int> chipRows (const juce::Array<int>& widths, int innerW)
{
    const int n = widths.size();
    juce::Array<int> rows;
    rows.insertMultiple (0, 0, n);
    if (n == 0)
        return rows;

    // Width of the chips from index from up to but not including to, with a gap between neighbours
    // and none at the ends.
    auto span = [&widths] (int from, int to)
    {
        int w = 0;
        for (int i = from; i < to; ++i)
            w += widths[i] + (i > from ? kChipGap : 0);
        return w;
    };
    if (span (0, n) <= innerW)
        return rows;

    // Tries each cut point and keeps the one whose wider row is narrowest. With innerW 100 and
    // widths 40, 30, 50, cutting after the first chip gives rows of 40 and 84, after the second 74
    // and 50, so the second cut wins. On a tie the earlier cut stays, and -1 means that no cut
    // fits both rows.
    int best = -1, bestMax = std::numeric_limits<int>::max();
    for (int j = 1; j < n; ++j)
    {
        const int a = span (0, j), b = span (j, n);
        if (a <= innerW && b <= innerW && juce::jmax (a, b) < bestMax)
        {
            best = j;
            bestMax = juce::jmax (a, b);
        }
    }
    if (best > 0)
    {
        for (int i = best; i < n; ++i)
            rows.set (i, 1);
        return rows;
    }

    // Chip 0 is placed without a width check, so at least one chip stays visible even when it is
    // wider than the row.
    int row = 0, used = widths[0];
    bool hidden = false;
    for (int i = 1; i < n; ++i)
    {
        if (! hidden && used + kChipGap + widths[i] > innerW)
        {
            // The first overflow opens row 1, the next one starts hiding. Once set, hidden stays
            // set, so later chips are hidden too even if they are narrow enough to fit. With
            // innerW 100 and three chips of 60 the result is 0, 1, -1.
            hidden = row == 1;
            row = 1;
            used = widths[i];
        }
        else
        {
            used += kChipGap + widths[i];
        }
        rows.set (i, hidden ? -1 : row);
    }
    return rows;
}

void fillRow (juce::Graphics& g, int w, int h, juce::Colour colour)
{
    g.setColour (colour);
    g.fillRoundedRectangle (
        juce::Rectangle<float> (3.0f, 1.0f, (float) juce::jmax (w - 6, 0), (float) juce::jmax (h - 2, 0)), 4.0f);
}

// Ten points, 36 degrees apart, alternate between the outer radius 7 and the inner radius 3.15.
// Angle 0 points straight up because y subtracts the cosine.
juce::Path starPath (float cx, float cy)
{
    juce::Path star;
    for (int k = 0; k < 10; ++k)
    {
        const float radius = (k % 2 == 0) ? 7.0f : 7.0f * 0.45f;
        const float angle = juce::degreesToRadians (36.0f * (float) k);
        const float x = cx + radius * std::sin (angle), y = cy - radius * std::cos (angle);
        if (k == 0)
            star.startNewSubPath (x, y);
        else
            star.lineTo (x, y);
    }
    star.closeSubPath();
    return star;
}
} // namespace

void LoadPresetDialog::resized()
{
    const int W = getWidth(), H = getHeight();
    const int innerW = juce::jmax (W - 2 * kMargin, 0), innerH = juce::jmax (H - 2 * kMargin, 0);

    // Each band takes at most what the bands before it left over, so no height goes negative in a
    // small window. For H = 400 the inner height is 372: title 30, search 30, gap 6, then rest1 =
    // 306 is shared by the chips, the list and the bottom bar.
    const int t = juce::jmin (innerH, 30);
    const int s = juce::jmin (innerH - t, 30);
    searchBox.setBounds (kMargin, kMargin + t, innerW, s);

    const int g0 = juce::jmin (innerH - t - s, 6);
    const int chipsTop = kMargin + t + s + g0;
    const int rest1 = innerH - t - s - g0;

    const int bottomH = juce::jmin (rest1, 30);
    const int rest2 = rest1 - bottomH;
    const int bottomY = chipsTop + rest2;

    const int closeW = juce::jmin (innerW, 80);
    closeButton.setBounds (kMargin + innerW - closeW, bottomY, closeW, bottomH);

    const int th = juce::jmin (rest1, 20);
    // The close button has its width first; the toggle gets at most what is left beside it, capped
    // at 160.
    const int tw = juce::jmin (CQ7LookAndFeel::ledNaturalWidth (favouritesOnlyToggle.getButtonText().toUpperCase()),
                               innerW - closeW, 160);
    favouritesOnlyToggle.setBounds (kMargin, bottomY + (bottomH - th) / 2, tw, th);

    // Height for chips and list together, after a gap of up to 6 above the bottom bar.
    const int F = rest2 - juce::jmin (rest2, 6);
    if (tagChips.isEmpty())
    {
        list.setBounds (kMargin, chipsTop, innerW, F);
        return;
    }

    juce::Array<int> widths;
    for (auto* chip : tagChips)
        widths.add (CQ7LookAndFeel::ledNaturalWidth (chip->getButtonText()));
    const auto rows = chipRows (widths, innerW);

    int highest = 0;
    int x[2] = { kMargin, kMargin };
    for (int i = 0; i < tagChips.size(); ++i)
    {
        auto* chip = tagChips[i];
        const int row = rows[i];
        // Set on each layout for each chip, so that a chip hidden in a narrow window comes back
        // when the window grows.
        chip->setVisible (row >= 0);
        // Row -1 must not reach the x array below.
        if (row < 0)
            continue;
        highest = juce::jmax (highest, row);
        chip->setBounds (x[row], chipsTop + row * kChipRowPitch, widths[i], kChipHeight);
        x[row] += widths[i] + kChipGap;
    }

    // Two rows give 2 * 24 - 4 = 44, one row gives 20. The list gets what remains of F after the
    // chips and a gap of up to 6.
    const int G = (highest + 1) * kChipRowPitch - kChipGap;
    const int Hc = juce::jmin (F, G);
    const int g1 = juce::jmin (F - Hc, 6);
    list.setBounds (kMargin, chipsTop + Hc + g1, innerW, F - Hc - g1);
}

//==============================================================================
void LoadPresetDialog::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    CQ7Neu::fillGround (g, getLocalBounds().toFloat());

    const juce::Rectangle<float> card (4.0f, 4.0f, (float) (W - 8), (float) (H - 8));
    if (card.getWidth() >= 4.0f && card.getHeight() >= 4.0f)
    {
        // The shadow sizes shrink with k, which depends on the physical pixel scale: 2.5 / 43 at
        // scale 1, 3.25 / 43 at scale 2, and never below 0.5 / 43. A scale near zero is handled
        // like 1 to avoid a huge quotient.
        const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
        const float k = juce::jmax (4.0f - (s > 0.01f ? 1.5f / s : 1.5f), 0.5f) / 43.0f;
        CQ7Neu::drawShadow (g, card, 8.0f, 7.0f * k, 6.0f * k, -2.0f * k, juce::Colour (0xf20a0b0d));
        CQ7Neu::drawShadow (g, card, 8.0f, 14.0f * k, 14.0f * k, -6.0f * k, juce::Colour (0xcc000000));
        CQ7Neu::drawShadow (g, card, 8.0f, 20.0f * k, 28.0f * k, -12.0f * k, juce::Colour (0xd9000000));
        CQ7Neu::fillSurface (g, card, 8.0f, 1.0f);
    }

    const auto well = list.getBounds().toFloat();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0d0f12), 0.0f, well.getY(), juce::Colour (0xff191c21),
                                             0.0f, well.getBottom(), false));
    g.fillRoundedRectangle (well, 4.0f);

    g.setColour (juce::Colour (0xfff3f6f9));
    g.setFont (CQ7Fonts::bold (11.5f).withExtraKerningFactor (0.04f));
    g.drawText ("LOAD PRESET",
                juce::Rectangle<int> (kMargin, 0, juce::jmax (W - 2 * kMargin, 0), juce::jmin (H, kTopStrip)),
                juce::Justification::centredLeft, true);
}

// Runs after the children have painted, so the inset shading of the well lies over the list rows;
// drawn in paint() it would end up beneath the list.
void LoadPresetDialog::paintOverChildren (juce::Graphics& g)
{
    float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Written as a negated comparison so that a NaN scale also falls back to 1.
    if (! (s > 0.01f))
        s = 1.0f;
    const auto well = list.getBounds().toFloat();
    int pad = 0;
    if (auto* image = CQ7Neu::detail::fetch (well, 4.0f, 1.4f, 3.4f, 0.0f, true, juce::Colour (0xbf000000), s, pad))
        CQ7Neu::detail::blit (g, *image, well, pad, s, 1.0f);
}

void LoadPresetDialog::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    // JUCE may ask for rows past the end of the list, for which there is no entry to draw.
    const auto* entry = entryForRow (row);
    if (entry == nullptr)
        return;
    const auto& e = *entry;

    if (selected)
        fillRow (g, w, h, juce::Colour (0xff3e5a73));
    else if (row == hoverRow)
        fillRow (g, w, h, juce::Colour (0x733e5a73));

    const bool current = isCurrent (e);
    if (current)
    {
        // A translucent wash on top of the selection or hover fill, so a loaded row still shows
        // which of those states it is in.
        fillRow (g, w, h, juce::Colour (selected ? 0x1a9ccbf0 : 0x1f9ccbf0));
        g.setColour (juce::Colour (0xff9ccbf0));
        g.fillRoundedRectangle (juce::Rectangle<float> (3.0f, 3.0f, 3.0f, (float) (juce::jmax (h - 2, 0) - 4)), 1.5f);
    }

    const int textH = juce::jmax (h - 8, 0);
    const int nameH = juce::jmin (textH, 18);
    // The text column starts at x = 36 and ends 18 before right. The floor of 54 (36 + 18) keeps
    // colW at zero or more in a very narrow row. For w = 300, right is 280 and colW is 226, so the
    // text ends at 262.
    const int right = juce::jmax (w - 20, 54);
    const int colW = right - 54;
    // Works out to h / 2 for rows at least 8 high: h = 44 gives textH 36 and cy 22.
    const float cy = (float) (textH - 14) * 0.5f + 11.0f;

    g.setColour (juce::Colour (e.favorite ? 0xffe6a04c : 0x73aeb6c1));
    g.fillPath (starPath (19.0f, cy));

    // Width still free on the top line. The badges are cut from its right end in turn, LOADED
    // outermost, and the name gets the remainder. Each badge is limited to rem, so it cannot go
    // negative.
    int rem = colW;
    if (current)
    {
        const auto font = CQ7Fonts::bold (10.0f).withExtraKerningFactor (0.07f);
        g.setFont (font);
        const int bw = juce::jmin (rem, (int) std::ceil (font.getStringWidthFloat ("LOADED")) + 4);
        CQ7LookAndFeel::drawGlowText (g, "LOADED", { right - 18 - bw, 4, bw, nameH }, juce::Colour (0xff9ccbf0), true,
                                      1.0f);
        rem -= bw;
    }

    if (const auto badge = kindBadge (e); badge.isNotEmpty())
    {
        const auto font = CQ7Fonts::bold (10.0f);
        g.setFont (font);
        g.setColour (juce::Colour (0xffaeb6c1));
        const int kw = juce::jmin (rem, (int) std::ceil (font.getStringWidthFloat (badge)) + 6);
        g.drawFittedText (badge, { 36 + rem - kw, 4, kw, nameH }, juce::Justification::centredRight, 1);
        rem -= kw;
    }

    g.setFont (CQ7Fonts::bold (13.0f));
    g.setColour (juce::Colour (current || selected ? 0xff9ccbf0 : 0xfff3f6f9));
    g.drawFittedText (e.name, { 36, 4, rem, nameH }, juce::Justification::centredLeft, 1);

    auto second = e.tags.joinIntoString (" / ");
    if (e.prompt.isNotEmpty())
        second << (second.isNotEmpty() ? "  -  " : "") << e.prompt;
    g.setFont (CQ7Fonts::body (10.5f));
    g.setColour (juce::Colour (0xffaeb6c1));
    // Uses the full colW rather than rem, since the badges occupy the top line only.
    g.drawFittedText (second, { 36, 4 + nameH, colW, textH - nameH }, juce::Justification::centredLeft, 1);

    // Factory presets get no cross.
    if (! e.isFactory)
    {
        g.setFont (CQ7Fonts::body (12.0f));
        g.setColour (juce::Colour (selected ? 0xffaeb6c1 : 0x66aeb6c1));
        g.drawText ("x", juce::Rectangle<int> (w - kCrossWidth, 0, kCrossWidth, h), juce::Justification::centred,
                    false);
    }
}
