#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

// Soft relief on a dark ground: plates, touchable faces, wells, blurred shadows and glows. Every painter
// draws its surfaces through these so that all of them share one set of gradients, rims and shadow shapes.
// All lengths are logical pixels in the context's current coordinates; message thread only.
namespace CQ7Neu
{
// The window background: a radial light from above the top edge, falling off to near black.
void fillGround (juce::Graphics&, juce::Rectangle<float> area);

// A raised plate. amount 0..1 fades the relief into the flat ground colour.
void fillSurface (juce::Graphics&, juce::Rectangle<float> area, float radius, float amount);

// The face of something touchable: knob false for buttons, LEDs, chips and switch thumbs, true for knob
// bodies and fader caps. glow > 0 lifts the face toward white.
void fillTouchFace (juce::Graphics&, juce::Rectangle<float> area, float radius, bool knob, float glow);

// A sunken well; alpha < 1 makes it translucent.
void fillWell (juce::Graphics&, juce::Rectangle<float> area, float radius, float alpha);

// An inner shadow along the top of area.
void drawInset (juce::Graphics&, juce::Rectangle<float> area, float radius, float offsetY, float blur,
                juce::Colour colour, float alpha);

// A blurred drop shadow of the rounded rectangle, moved down by offsetY and grown by spread.
void drawShadow (juce::Graphics&, juce::Rectangle<float> area, float radius, float offsetY, float blur, float spread,
                 juce::Colour colour);

// Two halo layers around a lit rectangle; the caller fills the rectangle itself.
void glowFill (juce::Graphics&, juce::Rectangle<float> area, float radius, juce::Colour colour, float glow);

// Two halo strokes along a path; the caller strokes the line itself.
void glowStroke (juce::Graphics&, const juce::Path& path, float width, juce::Colour colour, float glow,
                 juce::PathStrokeType::EndCapStyle endCap);

// Physical pixels per logical pixel of the context (2 on a 2x display or a 2x snapshot); 1 when the
// context reports nothing usable.
float physicalScale (juce::Graphics&);

// colour's RGB at alpha a: byte 0 at or below 0, 0xff at or above 1, else round(255 a).
juce::Colour withAlphaClamped (juce::Colour colour, float alpha);

// Every channel c becomes 255 - (255 - c) / (1 + amount), truncated; alpha stays.
juce::Colour towardWhite (juce::Colour colour, float amount);

// A vertical linear gradient from y0 to y1 with the stops in order (positions 0..1).
juce::ColourGradient verticalGradient (float y0, float y1,
                                       std::initializer_list<std::pair<double, juce::Colour>> stops);

namespace detail
{
// A shadow request quantised to the physical pixel grid; the area's position is not part of it.
struct Key
{
    int width = 0;    // physical pixels
    int height = 0;   // physical pixels
    int radius10 = 0; // tenths of a physical pixel
    int offset10 = 0;
    int blur10 = 0;
    int spread10 = 0;
    bool inset = false;
    std::uint32_t argb = 0;

    bool operator<(const Key& other) const;
};

struct Entry
{
    juce::Image image;
    std::uint64_t stamp = 0;
};

constexpr std::size_t kCacheLimit = 400;

std::map<Key, Entry>& cache();
std::uint64_t& useClock();
std::uint32_t& buildCounter();

// The cached shadow image for these values (built on a miss), or null below 2 x 2 physical pixels, when
// pad is left alone. pad is the margin in physical pixels by which the image reaches beyond the area (0
// for inset images). The pointer is valid until the next fetch.
const juce::Image* fetch (juce::Rectangle<float> area, float radius, float offsetY, float blur, float spread,
                          bool inset, juce::Colour colour, float scale, int& pad);

// Draws a fetched image 1:1 at area's physical pixel position.
void blit (juce::Graphics&, const juce::Image& image, juce::Rectangle<float> area, int pad, float scale, float alpha);

// The normalised taps of the blur for sigma (2r + 1 of them); empty below sigma 0.3.
std::vector<float> blurKernel (float sigma);

// Separable Gaussian blur of all four bytes of an ARGB image; samples outside the image count as
// transparent, so edges fade out.
void gaussianBlur (juce::Image& image, float sigma);
} // namespace detail
} // namespace CQ7Neu
