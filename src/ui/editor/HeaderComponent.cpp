/*
 * Paints the header strip and turns mouse positions into callbacks, with painting and hit testing
 * tied together. paintLettering stores the rectangles of the product text, the maker text and the
 * help badge as it draws them, and the mouse handlers test against those stored values, while the
 * avatar's box is worked out from the current width on every call. Mouse movement sets helpHover,
 * which picks the badge colour at the next paint. The account fields are read afresh by painting
 * and by the tooltip, so a changed value shows in the ring only after a repaint.
 */
#include "ui/editor/HeaderComponent.h"

#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/controls/CQ7Round.h"

#include <cmath>

namespace
{
constexpr int kLetteringX = 14;
constexpr int kProductWidth = 48;
constexpr float kRingRadius = 6.75f;
constexpr float kRingThickness = 2.5f;

const juce::Colour kShadowText (0xa6000000);
const juce::Colour kHighlightText (0x0fffffff);

// Embossed lettering: a dark copy a pixel below, a faint light one a pixel above, the face between.
void embossed (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, juce::Colour face)
{
    const auto draw = [&] (juce::Colour colour, int dy)
    {
        g.setColour (colour);
        g.drawFittedText (text, box.translated (0, dy), juce::Justification::bottomLeft, 1, 0.0f);
    };
    // The face goes last so that it covers the parts of the two offset copies that lie under the
    // letters.
    draw (kShadowText, 1);
    draw (kHighlightText, -1);
    draw (face, 0);
}

juce::Colour ringColour (double percent)
{
    // Tested from the top down on the unrounded percentage: 79.9 is still blue, 80 is amber, 100
    // and above is red.
    if (percent >= 100.0)
        return juce::Colour (0xffe63946);
    if (percent >= 80.0)
        return juce::Colour (0xffe6a04c);
    return juce::Colour (0xff9ccbf0);
}
} // namespace

HeaderComponent::HeaderComponent() = default;
HeaderComponent::~HeaderComponent() = default;

int HeaderComponent::mirqTextWidth()
{
    juce::GlyphArrangement glyphs;
    // Font and text must match what paintLettering draws, or the box, the badge after it and the
    // hit area no longer fit the lettering.
    glyphs.addLineOfText (CQ7Fonts::bold (13.0f), "MIRQ AUDIO", 0.0f, 0.0f);
    // A measured width of 80.2 becomes 81, then 83.
    return static_cast<int> (std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth())) + 2;
}

juce::Rectangle<int> HeaderComponent::avatarArea() const
{
    // In a header 1000 px wide the box runs from x 962 to 990, so its centre is at 976, the width
    // minus 24, which paintAvatar uses as its centre line.
    return { getWidth() - 38, 4, 28, 24 };
}

juce::String HeaderComponent::tooltipAt (juce::Point<int> local) const
{
    if (! avatarArea().contains (local))
        return {};
    if (! signedIn)
        return "Sign in";
    if (! (aiUsagePercent >= 0.0)) // a usage that is not a number is as unknown as a negative one
        return "Account";
    // The cap comes before the conversion to int, so a usage of 130 reads as 100% and a huge value
    // cannot overflow.
    const int shown = CQ7Round::nearestEven (juce::jmin (aiUsagePercent, 100.0));
    return "Account - AI usage " + juce::String (shown) + "%";
}

juce::String HeaderComponent::getTooltip()
{
    return tooltipAt (getMouseXYRelative());
}

void HeaderComponent::paint (juce::Graphics& g)
{
    // The surface covers the whole header, so it has to come before the lettering and the avatar.
    CQ7Neu::fillSurface (g, getLocalBounds().toFloat(), 0.0f, 1.0f);
    paintLettering (g);
    paintAvatar (g);
}

void HeaderComponent::paintLettering (juce::Graphics& g)
{
    const int mirqWidth = mirqTextWidth();
    const int mirqX = kLetteringX + kProductWidth;

    g.setFont (CQ7Fonts::heading (22.0f));
    embossed (g, "CQ-7", { kLetteringX, 0, kProductWidth, 28 }, juce::Colour (0xfff3f6f9));
    // The same box the text was just drawn in, kept for the mouse handlers.
    productTextArea = { kLetteringX, 0, kProductWidth, 28 };

    g.setFont (CQ7Fonts::bold (13.0f));
    embossed (g, "MIRQ AUDIO", { mirqX, 0, mirqWidth, 26 }, juce::Colour (0xffffffff));
    mirqTextArea = { mirqX, 0, mirqWidth, 26 };

    // The badge follows the measured lettering: that starts at 14 + 48 = 62, so a width of 90 puts
    // the badge at x 162.
    helpBadgeArea = { mirqX + mirqWidth + 10, 8, 16, 16 };
    g.setColour (juce::Colour (helpHover ? 0xffffffff : 0xffaeb6c1));
    g.drawEllipse (helpBadgeArea.toFloat().reduced (0.5f), 1.2f);
    g.setFont (CQ7Fonts::bold (11.0f));
    g.drawFittedText ("?", helpBadgeArea, juce::Justification::centred, 1);
}

void HeaderComponent::paintAvatar (juce::Graphics& g)
{
    const float w = static_cast<float> (getWidth());
    const auto box = avatarArea().toFloat();

    // The raised box; its shadow grows a little with the display's pixel density.
    const float s = CQ7Neu::physicalScale (g);
    // The size is 2 at scale 1 and 2.75 at scale 2, approaches 3.5 on denser displays and never
    // drops under 0.5. A scale near zero takes the fixed 2 instead of dividing by it.
    const float e = juce::jmax (0.5f, s > 0.01f ? 3.5f - 1.5f / s : 2.0f);
    CQ7Neu::drawShadow (g, box, 3.0f, 8.0f * e / 19.0f, 12.0f * e / 19.0f, -4.0f * e / 19.0f,
                        juce::Colour (0xcc000000));
    CQ7Neu::fillTouchFace (g, box, 3.0f, false, 0.0f);

    const float cx = w - 24.0f;
    if (signedIn)
    {
        g.setColour (juce::Colour (0x8c000000));
        // The track's box is two radii wide and centred on (cx, 16), so the arc below lies exactly
        // on it.
        g.drawEllipse (w - 30.75f, 9.25f, 13.5f, 13.5f, kRingThickness);
        if (aiUsagePercent > 0.0)
        {
            // The arc starts at the top and runs clockwise: 25 percent gives a quarter turn,
            // ending at three o'clock. Above 100 it stays one full turn, and an unknown usage
            // leaves just the track.
            const auto turn = static_cast<float> (juce::jmin (aiUsagePercent / 100.0, 1.0));
            juce::Path arc;
            arc.addCentredArc (cx, 16.0f, kRingRadius, kRingRadius, 0.0f, 0.0f,
                               turn * juce::MathConstants<float>::twoPi, true);
            g.setColour (ringColour (aiUsagePercent));
            g.strokePath (
                arc, juce::PathStrokeType (kRingThickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }
        return;
    }

    // Signed out: a person, head and shoulders.
    juce::Path person;
    person.addEllipse (cx - 3.52f, 11.84f - 3.52f, 7.04f, 7.04f);
    person.startNewSubPath (w - 30.72f, 24.0f);
    const double halfPi = juce::MathConstants<double>::halfPi;
    // Traces the upper half of an ellipse from the left shoulder to the right in steps of 0.05
    // radians, with its top at 24 - 7.36 = 16.64. The last step stops just short of the right end,
    // which the line after the loop reaches exactly.
    for (int i = 0;; ++i)
    {
        const double a = -halfPi + 0.05 * i;
        if (a >= halfPi)
            break;
        person.lineTo (cx + 6.72f * static_cast<float> (std::sin (a)),
                       24.0f - 7.36f * static_cast<float> (std::cos (a)));
    }
    person.lineTo (w - 17.28f, 24.0f);
    person.closeSubPath();
    g.setColour (juce::Colours::white);
    g.fillPath (person);
}

void HeaderComponent::setHelpHover (bool hover)
{
    // Mouse moves arrive constantly, so only a real change of state costs a repaint.
    if (hover == helpHover)
        return;
    helpHover = hover;
    // The ring's stroke reaches slightly past the badge's box, hence the margin.
    repaint (helpBadgeArea.expanded (2).getIntersection (getLocalBounds()));
}

void HeaderComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // Comes first because the cursor choice below reads helpHover.
    setHelpHover (helpBadgeArea.contains (p));
    const bool clickable = helpHover || (avatarArea().contains (p) && onAccountClick != nullptr) ||
                           productTextArea.contains (p) || mirqTextArea.contains (p);
    setMouseCursor (clickable ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void HeaderComponent::mouseExit (const juce::MouseEvent&)
{
    setHelpHover (false);
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void HeaderComponent::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // The point of release decides. The avatar is tested first and wins where a narrow header
    // makes the areas overlap; without an account callback the point falls through to the other
    // areas.
    if (avatarArea().contains (p) && onAccountClick != nullptr)
        onAccountClick();
    else if (helpBadgeArea.contains (p) && onHelpClick != nullptr)
        onHelpClick();
    else if (productTextArea.contains (p) || mirqTextArea.contains (p))
    {
        if (onLogoClick != nullptr)
            onLogoClick();
    }
}
