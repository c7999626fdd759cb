// The shadow cache: blurred shadows are rendered once at the device's physical scale and blitted on later
// paints. Keys carry sizes in whole physical pixels and the other lengths in tenths of one, so repeated
// paints of one widget hit the same image wherever it sits.

#include "ui/controls/CQ7Neu.h"

#include "ui/controls/CQ7Round.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace CQ7Neu::detail
{
namespace
{
// Integer division drops the fraction toward zero, which already rounds a negative quotient up, so
// only positive remainders need the extra one. The denominator must be positive.
int ceilDiv (int numerator, int denominator)
{
    const int q = numerator / denominator;
    return (numerator % denominator != 0 && numerator > 0) ? q + 1 : q;
}

// ceil(2.5 sigma + |offset|) + 1 with sigma = blur / 2, worked in tenths so that whole results stay whole.
int marginFor (const Key& key)
{
    // 2.5 sigma is 1.25 blur, or 5 * blur10 / 40 in tenths, and the offset is 4 * offset10 / 40. A
    // blur of 6 px and an offset of 7 px give 580 / 40 = 14.5, rounded up to 15, plus 1 = 16.
    return ceilDiv (5 * key.blur10 + 4 * std::abs (key.offset10), 40) + 1;
}

// Software images keep their pixels in memory, where gaussianBlur reads and writes them directly.
// They start fully transparent, and a dimension below 1 is raised to 1.
juce::Image clearedImage (int width, int height)
{
    return juce::Image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true,
                        juce::SoftwareImageType());
}

// The unshifted area has its top left corner at (margin, margin) in the image, which is what lets
// blit place it by subtracting the margin.
juce::Image buildDropShadow (const Key& key, float corner, int margin, float sigma)
{
    const float offset = key.offset10 * 0.1f;
    const float spread = key.spread10 * 0.1f;
    auto image = clearedImage (key.width + 2 * margin, key.height + 2 * margin);
    const float w = static_cast<float> (key.width) + 2.0f * spread;
    const float h = static_cast<float> (key.height) + 2.0f * spread;
    // A negative spread can consume the whole shape: 20 px wide with spread -12 leaves -4. The
    // image then stays transparent but is still returned and cached.
    if (w > 0.0f && h > 0.0f)
    {
        juce::Graphics g (image);
        g.setColour (juce::Colour (key.argb));
        g.fillRoundedRectangle (
            { static_cast<float> (margin) - spread, static_cast<float> (margin) + offset - spread, w, h },
            juce::jmax (corner + spread, 0.0f));
    }
    // JUCE stores ARGB pixels premultiplied, so blurring the four bytes alike fades the edge
    // without shifting its colour.
    gaussianBlur (image, sigma);
    return image;
}

// Paints everything around a hole, blurs it so that the colour bleeds inward, and keeps only the
// part inside the real outline.
juce::Image buildInnerShadow (const Key& key, float corner, int margin, float sigma)
{
    const float offset = key.offset10 * 0.1f;
    const float pw = static_cast<float> (key.width);
    const float ph = static_cast<float> (key.height);

    auto surround = clearedImage (key.width + 2 * margin, key.height + 2 * margin);
    {
        juce::Path shape;
        shape.addRectangle (surround.getBounds().toFloat());
        // Only the hole moves by the offset. A positive one pushes it down and leaves a filled
        // strip inside the top edge, which becomes the shadow. The margin keeps the image's own
        // fading border out of reach of the area.
        shape.addRoundedRectangle (static_cast<float> (margin), static_cast<float> (margin) + offset, pw, ph, corner);
        shape.setUsingNonZeroWinding (false);
        juce::Graphics g (surround);
        g.setColour (juce::Colour (key.argb));
        g.fillPath (shape);
    }
    gaussianBlur (surround, sigma);

    auto image = clearedImage (key.width, key.height);
    juce::Graphics g (image);
    juce::Path hole;
    hole.addRoundedRectangle (0.0f, 0.0f, pw, ph, corner);
    g.reduceClipRegion (hole);
    // Drawing at minus the margin brings the area's corner back to (0, 0), and the clip removes
    // the surround outside the rounded outline.
    g.drawImageAt (surround, -margin, -margin);

    // A faint light lip along the inside of the bottom edge.
    juce::Path lip;
    lip.addRectangle (-2.0f, -2.0f, pw + 4.0f, ph + 4.0f);
    // Raised by one pixel, the inner outline leaves a strip one physical pixel high along the
    // bottom under even-odd filling. The clip set above cuts off what lies outside the area.
    lip.addRoundedRectangle (0.0f, -1.0f, pw, ph, corner);
    lip.setUsingNonZeroWinding (false);
    g.setColour (juce::Colour (0x14ffffff));
    g.fillPath (lip);
    return image;
}

// Drops every entry used less recently than the median, so about half the cache goes.
void evictOlderHalf (std::map<Key, Entry>& entries)
{
    std::vector<std::uint64_t> stamps;
    stamps.reserve (entries.size());
    for (const auto& item : entries)
        stamps.push_back (item.second.stamp);
    const auto middle = stamps.begin() + static_cast<std::ptrdiff_t> (stamps.size() / 2);
    // Finds the median without a full sort. entries must not be empty, as the median is
    // dereferenced; fetch calls this only at the cache limit.
    std::nth_element (stamps.begin(), middle, stamps.end());
    const auto threshold = *middle;

    for (auto it = entries.begin(); it != entries.end();)
    {
        // Stamps differ because the clock advances on each use. With 400 entries the threshold is
        // the 201st oldest stamp, so 200 go and 200 stay, the median included.
        if (it->second.stamp < threshold)
            it = entries.erase (it);
        else
            ++it;
    }
}
} // namespace

// The map treats keys as equal when neither sorts first, so a field left out here would let
// different shadows share one image.
bool Key::operator<(const Key& other) const
{
    return std::tie (width, height, radius10, offset10, blur10, spread10, inset, argb) <
           std::tie (other.width, other.height, other.radius10, other.offset10, other.blur10, other.spread10,
                     other.inset, other.argb);
}

std::map<Key, Entry>& cache()
{
    static std::map<Key, Entry> entries;
    return entries;
}

std::uint64_t& useClock()
{
    // fetch increments before it stamps, so the first use gets 1 and every later use a larger
    // value.
    static std::uint64_t clock = 0;
    return clock;
}

std::uint32_t& buildCounter()
{
    // Counts cache misses only; a hit leaves it unchanged.
    static std::uint32_t builds = 0;
    return builds;
}

const juce::Image* fetch (juce::Rectangle<float> area, float radius, float offsetY, float blur, float spread,
                          bool inset, juce::Colour colour, float scale, int& pad)
{
    const double s = scale;
    Key key;
    // Widths of 100.3 and 100.4 at scale 1 both become 100 and share an image.
    key.width = CQ7Round::nearestEven (area.getWidth() * s);
    key.height = CQ7Round::nearestEven (area.getHeight() * s);
    if (key.width < 2 || key.height < 2)
        return nullptr;

    key.radius10 = CQ7Round::nearestEven (radius * s * 10.0);
    key.offset10 = CQ7Round::nearestEven (offsetY * s * 10.0);
    key.blur10 = CQ7Round::nearestEven (blur * s * 10.0);
    key.spread10 = CQ7Round::nearestEven (spread * s * 10.0);
    key.inset = inset;
    key.argb = colour.getARGB();

    // Derived from the rounded key, so a hit reports the same margin the image was built with. pad
    // is set before the lookup because both paths need it.
    const int margin = marginFor (key);
    pad = inset ? 0 : margin;

    auto& entries = cache();
    if (auto found = entries.find (key); found != entries.end())
    {
        found->second.stamp = ++useClock();
        return &found->second.image;
    }

    // Eviction comes before the insertion, so it can't remove the new entry whose address is about
    // to be returned.
    if (entries.size() >= kCacheLimit)
        evictOlderHalf (entries);

    ++buildCounter();
    const float radiusPx = key.radius10 * 0.1f;
    // Built from the key's rounded values, so the image doesn't depend on which of several
    // near-equal requests came first. The corner is limited to half the shorter side: radius 15 on
    // 100 x 20 becomes 10.
    const float corner =
        radiusPx < 0.0f ? 0.0f : juce::jmin (radiusPx, static_cast<float> (juce::jmin (key.width, key.height)) * 0.5f);
    const float sigma = 0.5f * (key.blur10 * 0.1f);

    auto& entry = entries[key];
    entry.image = inset ? buildInnerShadow (key, corner, margin, sigma) : buildDropShadow (key, corner, margin, sigma);
    entry.stamp = ++useClock();
    return &entry.image;
}

void blit (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area, int pad, float scale, float alpha)
{
    juce::Graphics::ScopedSaveState state (g);
    // Cancels the context's scale so that one image pixel covers one device pixel. At scale 2 an x
    // of 10.3 becomes 20.6, rounded to 21, and a pad of 16 puts the image at 5.
    if (std::abs (scale - 1.0f) > 0.001f)
        g.addTransform (juce::AffineTransform::scale (1.0f / scale));
    // Images draw at the context's opacity: make it exactly the requested one.
    g.setColour (juce::Colours::black);
    g.setOpacity (juce::jlimit (0.0f, 1.0f, alpha));
    g.drawImageAt (image, CQ7Round::nearestEven (area.getX() * static_cast<double> (scale)) - pad,
                   CQ7Round::nearestEven (area.getY() * static_cast<double> (scale)) - pad);
}

std::vector<float> blurKernel (float sigma)
{
    if (sigma < 0.3f)
        return {};
    // Sigma 3 gives a radius of 8 and 17 taps. The tails beyond are cut off, so the taps are
    // divided by their sum afterwards to keep flat regions at full strength.
    const int r = juce::jmax (static_cast<int> (std::ceil (2.5f * sigma)), 1);
    std::vector<float> taps (static_cast<std::size_t> (2 * r + 1));
    double sum = 0.0;
    for (int i = -r; i <= r; ++i)
    {
        const double tap = std::exp (-(i * i) / (2.0 * sigma * sigma));
        taps[static_cast<std::size_t> (i + r)] = static_cast<float> (tap);
        sum += tap;
    }
    for (auto& tap : taps)
        tap = static_cast<float> (tap / sum);
    return taps;
}

// Blurs along rows, then along columns, so a pixel costs two runs of 2r + 1 taps instead of (2r +
// 1) squared.
void gaussianBlur (juce::Image& image, float sigma)
{
    const auto taps = blurKernel (sigma);
    if (taps.empty() || ! image.isValid())
        return;

    const int r = static_cast<int> (taps.size() - 1) / 2;
    const int w = image.getWidth();
    const int h = image.getHeight();
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const int stride = data.pixelStride;
    jassert (stride == 4);

    // Holds the row pass as floats, so rounding happens once at the end. It also lets the column
    // pass overwrite the image while still reading unmodified input.
    std::vector<float> rows (static_cast<std::size_t> (w) * static_cast<std::size_t> (h) * 4);
    for (int y = 0; y < h; ++y)
    {
        const juce::uint8* line = data.getLinePointer (y);
        for (int x = 0; x < w; ++x)
        {
            float acc[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
            for (int i = -r; i <= r; ++i)
            {
                const int sx = x + i;
                // Skipped taps are not made up for by rescaling the others, which is what makes
                // the image's edges fade.
                if (sx < 0 || sx >= w)
                    continue;
                const float tap = taps[static_cast<std::size_t> (i + r)];
                const juce::uint8* p = line + sx * stride;
                for (int c = 0; c < 4; ++c)
                    acc[c] += tap * p[c];
            }
            float* out =
                rows.data() +
                (static_cast<std::size_t> (y) * static_cast<std::size_t> (w) + static_cast<std::size_t> (x)) * 4;
            for (int c = 0; c < 4; ++c)
                out[c] = acc[c];
        }
    }

    for (int y = 0; y < h; ++y)
    {
        juce::uint8* line = data.getLinePointer (y);
        for (int x = 0; x < w; ++x)
        {
            float acc[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
            for (int i = -r; i <= r; ++i)
            {
                const int sy = y + i;
                if (sy < 0 || sy >= h)
                    continue;
                const float tap = taps[static_cast<std::size_t> (i + r)];
                const float* in =
                    rows.data() +
                    (static_cast<std::size_t> (sy) * static_cast<std::size_t> (w) + static_cast<std::size_t> (x)) * 4;
                for (int c = 0; c < 4; ++c)
                    acc[c] += tap * in[c];
            }
            juce::uint8* p = line + x * stride;
            // Rounds and limits the sum to a byte, since float error may carry it slightly past
            // 255.
            for (int c = 0; c < 4; ++c)
                p[c] = static_cast<juce::uint8> (juce::jlimit (0, 255, CQ7Round::nearestEven (acc[c])));
        }
    }
}
} // namespace CQ7Neu::detail
