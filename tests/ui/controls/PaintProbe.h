#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

// Painting into images at a chosen physical scale and reading what landed where, in logical coordinates.
namespace PaintProbe
{
// An ARGB image w x h logical pixels at scale (scale 2 is a 2x image drawn through a 2x transform, as
// on a 2x display), cleared to transparent.
struct Canvas
{
    Canvas (int width, int height, float scaleFactor = 1.0f)
        : scale (scaleFactor),
          image (juce::Image::ARGB, static_cast<int> (std::ceil (static_cast<float> (width) * scaleFactor)),
                 static_cast<int> (std::ceil (static_cast<float> (height) * scaleFactor)), true,
                 juce::SoftwareImageType()),
          graphics (std::make_unique<juce::Graphics> (image)), g (*graphics)
    {
        if (scale != 1.0f)
            g.addTransform (juce::AffineTransform::scale (scale));
    }

    // The physical pixel that contains the logical point (x, y).
    juce::Colour at (float x, float y) const
    {
        return image.getPixelAt (static_cast<int> (std::floor (x * scale)), static_cast<int> (std::floor (y * scale)));
    }

    // True when every physical pixel inside the logical rectangle satisfies test.
    bool all (juce::Rectangle<float> logical, const std::function<bool (juce::Colour)>& test) const
    {
        const auto physical = (logical * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());
        for (int y = physical.getY(); y < physical.getBottom(); ++y)
            for (int x = physical.getX(); x < physical.getRight(); ++x)
                if (! test (image.getPixelAt (x, y)))
                    return false;
        return true;
    }

    bool anyIn (juce::Rectangle<float> logical, const std::function<bool (juce::Colour)>& test) const
    {
        return ! all (logical, [&test] (juce::Colour c) { return ! test (c); });
    }

    bool transparentIn (juce::Rectangle<float> logical) const
    {
        return all (logical, [] (juce::Colour c) { return c.getAlpha() == 0; });
    }

    bool blank() const { return transparentIn (image.getBounds().toFloat() / scale); }

    int maxAlphaIn (juce::Rectangle<float> logical) const
    {
        int best = 0;
        all (logical,
             [&best] (juce::Colour c)
             {
                 best = juce::jmax (best, static_cast<int> (c.getAlpha()));
                 return true;
             });
        return best;
    }

    float scale;
    juce::Image image;
    std::unique_ptr<juce::Graphics> graphics; // on the heap so that a canvas can be returned
    juce::Graphics& g;
};

// Every channel of actual within tolerance of expected (ARGB).
inline ::testing::AssertionResult near (juce::Colour actual, juce::uint32 expected, int tolerance)
{
    const juce::Colour e (expected);
    const int diffs[] = { actual.getAlpha() - e.getAlpha(), actual.getRed() - e.getRed(),
                          actual.getGreen() - e.getGreen(), actual.getBlue() - e.getBlue() };
    for (const int d : diffs)
        if (std::abs (d) > tolerance)
            return ::testing::AssertionFailure() << "0x" << actual.toDisplayString (true) << " is not within "
                                                 << tolerance << " of 0x" << e.toDisplayString (true);
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult exactly (juce::Colour actual, juce::uint32 expected)
{
    return near (actual, expected, 0);
}

// Dark like the well gradient and the shadows: no channel above 0x30.
inline bool isDark (juce::Colour c)
{
    return c.getRed() < 0x30 && c.getGreen() < 0x30 && c.getBlue() < 0x30;
}
} // namespace PaintProbe
