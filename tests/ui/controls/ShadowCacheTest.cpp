/*
 * Checks the cache of shadow images: which requests yield an image, how large it and its padding
 * are, what tells two entries apart, what is dropped when the cache is full, and that repainting
 * reuses what is there. The tests mostly go through detail::fetch, which returns an image or null
 * and reports the padding through its last argument. The cache is global, so the fixture empties
 * it before and after each test. The build counter is not reset there, so tests compare it with a
 * reading taken earlier.
 */
#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/controls/CQ7Neu.h"

#include "ui/controls/PaintProbe.h"

#include <set>

namespace detail = CQ7Neu::detail;

namespace
{
struct ShadowCache : ::testing::Test
{
    void SetUp() override { detail::cache().clear(); }
    void TearDown() override { detail::cache().clear(); }

    // Radius, offset, blur, spread and colour stay fixed, so entries made through here can differ
    // only by area and scale.
    static const juce::Image* fetchDrop (juce::Rectangle<float> area, float scale, int& pad)
    {
        return detail::fetch (area, 4.0f, 2.0f, 6.0f, -1.0f, false, juce::Colour (0xcc000000), scale, pad);
    }
};
} // namespace

TEST_F (ShadowCache, NothingBelowTwoByTwoPhysicalPixelsAndPadIsLeftAlone)
{
    // Sides are rounded to physical pixels before the limit is applied: 1.4 at scale 1 becomes 1
    // and gives nothing, 1.6 becomes 2 and gives an image, and 0.7 at scale 2 is 1.4, again 1.
    const struct
    {
        float w, h, scale;
        bool image;
    } cases[] = {
        { 1.4f, 10.0f, 1.0f, false }, { 10.0f, 1.4f, 1.0f, false }, { 2.0f, 2.0f, 1.0f, true },
        { 0.7f, 10.0f, 2.0f, false }, { 1.0f, 1.0f, 2.0f, true },   { 1.6f, 1.6f, 1.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << " x " << c.h << " at " << c.scale);
        // An arbitrary mark that must survive when no image comes back.
        int pad = 77;
        const auto* image = fetchDrop ({ 3.0f, 3.0f, c.w, c.h }, c.scale, pad);
        EXPECT_EQ (image != nullptr, c.image);
        if (! c.image)
        {
            EXPECT_EQ (pad, 77);
        }
    }
}

TEST_F (ShadowCache, PadCoversBlurAndOffsetAndIsZeroForInsetImages)
{
    // pad = ceil(1.25 blurPx + |offsetPx|) + 1, all in physical pixels.
    const struct
    {
        // The row 12 / 8 at scale 2 is a blur of 24 and an offset of 16 pixels: 1.25 * 24 + 16 =
        // 46, plus 1 gives 47. A negative offset counts by its size: 2.6 / -1.2 gives 4.45,
        // rounded up to 5, plus 1 is 6.
        float blur, offset, scale;
        int pad;
    } cases[] = {
        { 3.2f, 1.4f, 1.0f, 7 }, { 12.0f, 8.0f, 2.0f, 47 },  { 2.6f, -1.2f, 1.0f, 6 }, { 0.0f, 0.0f, 1.0f, 1 },
        { 2.4f, 1.0f, 1.0f, 5 }, { 14.0f, 12.0f, 1.0f, 31 }, { 0.5f, 0.3f, 2.0f, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.blur << " / " << c.offset << " at " << c.scale);
        const juce::Rectangle<float> area (5.0f, 7.0f, 30.0f, 20.0f);
        int pad = -1;
        const auto* drop =
            detail::fetch (area, 3.0f, c.offset, c.blur, 0.0f, false, juce::Colour (0xcc000000), c.scale, pad);
        ASSERT_NE (drop, nullptr);
        EXPECT_EQ (pad, c.pad);
        const int pw = juce::roundToInt (30.0f * c.scale);
        const int ph = juce::roundToInt (20.0f * c.scale);
        // The padding lies on both sides, so the 47 row is 60 + 94 = 154 pixels wide.
        EXPECT_EQ (drop->getWidth(), pw + 2 * c.pad);
        EXPECT_EQ (drop->getHeight(), ph + 2 * c.pad);

        // Reset, so the 0 below must have been written by the inset request and is not left over
        // from the drop one.
        pad = -1;
        const auto* inset =
            detail::fetch (area, 3.0f, c.offset, c.blur, 0.0f, true, juce::Colour (0xbf000000), c.scale, pad);
        ASSERT_NE (inset, nullptr);
        EXPECT_EQ (pad, 0);
        EXPECT_EQ (inset->getWidth(), pw);
        EXPECT_EQ (inset->getHeight(), ph);
    }
}

TEST_F (ShadowCache, PositionIsNotPartOfTheKeyButTheScaleIs)
{
    int pad = 0;
    fetchDrop ({ 0.0f, 0.0f, 40.0f, 20.0f }, 1.0f, pad);
    fetchDrop ({ 117.0f, 33.0f, 40.0f, 20.0f }, 1.0f, pad);
    EXPECT_EQ (detail::cache().size(), 1u);

    fetchDrop ({ 0.0f, 0.0f, 40.0f, 20.0f }, 2.0f, pad);
    EXPECT_EQ (detail::cache().size(), 2u);
}

TEST_F (ShadowCache, FullCacheKeepsTheTwoHundredMostRecentlyUsedAndANewOne)
{
    // Only the width varies, so each width is one entry and can be recognised by it later.
    const auto request = [] (int width)
    {
        int pad = 0;
        return detail::fetch ({ 0.0f, 0.0f, static_cast<float> (width), 4.0f }, 0.0f, 0.0f, 0.0f, 0.0f, false,
                              juce::Colour (0xff000000), 1.0f, pad);
    };

    // Widths 2 to 401, all of at least two pixels, so each request yields an image.
    for (int i = 0; i < 400; ++i)
        request (2 + i);
    ASSERT_EQ (detail::cache().size(), 400u);

    // Hits never evict; they make the first ten the most recently used.
    const auto builds = detail::buildCounter();
    for (int i = 0; i < 10; ++i)
        request (2 + i);
    EXPECT_EQ (detail::cache().size(), 400u);
    EXPECT_EQ (detail::buildCounter(), builds);

    // A new image in a full cache first cuts it down to the 200 most recently used, then is added:
    // 201.
    request (1000);
    EXPECT_EQ (detail::cache().size(), 201u);

    std::set<int> widths;
    for (const auto& item : detail::cache())
        widths.insert (item.first.width);
    std::set<int> expected { 1000 };
    for (int i = 0; i < 10; ++i)
        expected.insert (2 + i);
    // The ten widths requested again take ten of the 200 places. The other 190 go to the latest of
    // the rest, i = 210 to 399, which are widths 212 to 401.
    for (int i = 210; i < 400; ++i)
        expected.insert (2 + i);
    EXPECT_EQ (widths, expected);
}

TEST_F (ShadowCache, BlurKernelIsNormalisedAndSmallSigmaLeavesTheImageAlone)
{
    for (const float sigma : { 0.3f, 0.5f, 1.3f, 4.0f, 12.5f })
    {
        SCOPED_TRACE (sigma);
        const auto taps = detail::blurKernel (sigma);
        // The kernel reaches 2.5 sigma to each side, at least one pixel: sigma 0.3 gives r = 1 and
        // 3 taps, sigma 12.5 gives r = 32 and 65 taps.
        const int r = juce::jmax (static_cast<int> (std::ceil (2.5f * sigma)), 1);
        ASSERT_EQ (taps.size(), static_cast<std::size_t> (2 * r + 1));
        double sum = 0.0;
        for (const float tap : taps)
            sum += tap;
        // Weights that add up to 1 neither darken nor brighten the image; the tolerance is for
        // float rounding.
        EXPECT_NEAR (sum, 1.0, 1.0e-6);
        EXPECT_FLOAT_EQ (taps.front(), taps.back());
        EXPECT_GT (taps[static_cast<std::size_t> (r)], taps.front());
    }

    juce::Image image (juce::Image::ARGB, 9, 9, true, juce::SoftwareImageType());
    image.setPixelAt (4, 4, juce::Colours::white);
    const auto before = image.createCopy();
    detail::gaussianBlur (image, 0.29f);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ (image.getPixelAt (x, y), before.getPixelAt (x, y));

    // A real blur spreads the dot and keeps its energy away from the edges.
    detail::gaussianBlur (image, 1.0f);
    EXPECT_LT (image.getPixelAt (4, 4).getAlpha(), 255);
    EXPECT_GT (image.getPixelAt (5, 4).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (3, 4).getAlpha(), image.getPixelAt (5, 4).getAlpha());
}

TEST_F (ShadowCache, RepaintingAFaderBuildsNoImageAfterTheFirstPaint)
{
    juce::ScopedJuceInitialiser_GUI gui;
    CQ7LookAndFeel lf;
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setLookAndFeel (&lf);
    fader.setRange (-36.0, 12.0);
    fader.setValue (0.0);
    fader.getProperties().set ("cq7FaderScale", true);
    fader.setBounds (0, 0, 60, 240);

    // The scale is part of the key, so the first paint at 2 has to build images again although the
    // fader was already painted at 1.
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto paint = [&]
        {
            // Each paint gets a fresh canvas, so nothing but the cache can carry images over to
            // the next one.
            PaintProbe::Canvas c (60, 240, scale);
            fader.paintEntireComponent (c.g, false);
        };
        const auto before = detail::buildCounter();
        paint();
        const auto afterFirst = detail::buildCounter();
        EXPECT_GT (afterFirst, before);
        for (int i = 0; i < 100; ++i)
            paint();
        EXPECT_EQ (detail::buildCounter(), afterFirst);
    }
    fader.setLookAndFeel (nullptr);
}
