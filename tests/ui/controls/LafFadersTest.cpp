/*
 * Checks how CQ7LookAndFeel places fader ticks, maps values to travel, lays out sliders and paints
 * faders and knobs. The FaderTicks tests call the static functions directly with plain numbers,
 * while the LafFaders tests build real sliders, set properties on them and paint them into a
 * Canvas. Colours are then read back at points worked out from the level fader's geometry, so a
 * change to that geometry moves the probes as well. Properties and values have to be set before
 * painting, because each Canvas is a snapshot.
 */
#include "ui/controls/CQ7LookAndFeel.h"

#include "support/AllocationCounting.h"
#include "support/JuceAssertions.h"
#include "ui/controls/PaintProbe.h"

#include <vector>

using PaintProbe::Canvas;
using PaintProbe::exactly;
using PaintProbe::near;
using Tick = CQ7LookAndFeel::FaderTick;

namespace
{
// Probe points and rectangles stay in component pixels at both scales, so a test can repeat the
// same coordinates at 1x and 2x.
constexpr float kScales[] = { 1.0f, 2.0f };

// Runs faderTicks with a linear value-to-position mapping into a 64-entry array. The returned
// count n bounds the copy, so entries that were never filled do not reach the caller.
std::vector<Tick> ticksOf (double lo, double hi, float lengthPx, bool labels)
{
    Tick ticks[64];
    const int n = CQ7LookAndFeel::faderTicks (
        lo, hi, lengthPx, labels, ticks, [lo, hi] (double v) { return static_cast<float> ((v - lo) / (hi - lo)); });
    return { ticks, ticks + n };
}

// Owns the look-and-feel and every slider of a test, so references from make() and levelFader()
// stay usable until the test ends.
struct LafFaders : ::testing::Test
{
    // Declared first so that it is destroyed last: members go in reverse order, and both the
    // sliders and lf need JUCE to be initialised while they are torn down.
    juce::ScopedJuceInitialiser_GUI gui;
    CQ7LookAndFeel lf;
    // Held by pointer because make() hands out references; growing the vector moves the pointers
    // but leaves the sliders where they are.
    std::vector<std::unique_ptr<juce::Slider>> sliders;

    // Runs before any member is destroyed, so each slider lets go of lf while both still exist.
    ~LafFaders() override
    {
        for (auto& s : sliders)
            s->setLookAndFeel (nullptr);
    }

    juce::Slider& make (juce::Slider::SliderStyle style, int w, int h)
    {
        sliders.push_back (std::make_unique<juce::Slider> (style, juce::Slider::NoTextBox));
        auto& s = *sliders.back();
        // Set before the bounds, so the resize that follows already asks lf for the slider's
        // layout.
        s.setLookAndFeel (&lf);
        s.setBounds (0, 0, w, h);
        return s;
    }

    // The mixer's level fader: -36..12 dB, 60 x 240. Its geometry: thumb radius 12, L 216, cap 34 high, track
    // 9 wide from y 29 to 211 (travel 182), centred on x 30.
    juce::Slider& levelFader (double value, int width = 60)
    {
        auto& s = make (juce::Slider::LinearVertical, width, 240);
        // The range comes before the value because setValue clamps to the range in force, and
        // JUCE's default of 0 to 10 would turn -36 into 0.
        s.setRange (-36.0, 12.0);
        s.setValue (value, juce::dontSendNotification);
        return s;
    }

    // Centre of the cap for a level, valid only for the 240 px high fader. 0 dB is 36/48 of the
    // travel, so 211 - 136.5 = 74.5; -12 dB is halfway, at 120.
    static float yOf (double db) { return 211.0f - static_cast<float> ((db + 36.0) / 48.0) * 182.0f; }

    Canvas paint (juce::Slider& s, float scale = 1.0f)
    {
        Canvas c (s.getWidth(), s.getHeight(), scale);
        // Paints the slider and its children straight into the canvas, so no window or parent is
        // needed; false keeps the component's own alpha in effect.
        s.paintEntireComponent (c.g, false);
        return c;
    }
};

// Tells the framework's drawing from ours by one exact colour. The image bounds are in physical
// pixels, so they are divided by the scale to get the component coordinates anyIn works in.
// Blended edge pixels do not match; a single fully covered one is enough.
bool hasThumbColour (const Canvas& c)
{
    return c.anyIn (c.image.getBounds().toFloat() / c.scale, [] (juce::Colour p) { return p.getARGB() == 0xffb5d8f3; });
}
} // namespace

// The range spans 48 dB, so a 6 dB step gives 48 / 6 + 1 = 9 marks and a 12 dB step gives 5. The
// unlabelled rows show that the step then does not follow the length: 200 px and 30 px both give
// 12 dB.
TEST (FaderTicks, MixerScaleAtEachTravel)
{
    const struct
    {
        float length;
        bool labels;
        int count;
        double step;
        bool allLabelled;
    } cases[] = {
        { 200.0f, true, 9, 6.0, true },    // 25 px a step
        { 50.0f, true, 5, 12.0, true },    // 6-dB marks would be 6.25 px apart
        { 200.0f, false, 5, 12.0, false }, // the step table alone
        { 30.0f, false, 5, 12.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.length << (c.labels ? " labelled" : ""));
        const auto ticks = ticksOf (-36.0, 12.0, c.length, c.labels);
        // An assertion rather than an expectation, since the loop below compares marks one by one
        // and means nothing with a wrong count.
        ASSERT_EQ (static_cast<int> (ticks.size()), c.count);
        for (std::size_t i = 0; i < ticks.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (ticks[i].value, -36.0 + c.step * static_cast<double> (i));
            // Exact comparison works here because the marks are whole multiples of the step from
            // -36, which doubles hold exactly. Only 0 dB is major.
            EXPECT_EQ (ticks[i].major, ticks[i].value == 0.0);
            EXPECT_EQ (ticks[i].label, c.allLabelled);
            if (i > 0)
            {
                // Positions are proportions of the travel, so they are scaled back to pixels: 6 /
                // 48 of 200 px is 25 px between neighbours.
                EXPECT_NEAR ((ticks[i].pos - ticks[i - 1].pos) * c.length, c.step / 48.0 * c.length, 1.0e-3);
            }
        }
    }
}

TEST (FaderTicks, CrowdedLabelsGoToEveryOtherMarkAndZeroAlwaysCounts)
{
    // 80 px: 6-dB marks 10 px apart, so labels from -36 on every second mark.
    const auto ticks = ticksOf (-36.0, 12.0, 80.0f, true);
    ASSERT_EQ (ticks.size(), 9u);
    // Labels fall on -36, -24, -12, 0 and 12, where the distance from the start is a multiple of
    // 12; the 6 dB marks between them stay bare.
    for (const auto& t : ticks)
        EXPECT_EQ (t.label, std::fmod (t.value + 36.0, 12.0) == 0.0) << t.value;

    // -30 .. 18: 0 is off the every-other pattern and still labelled, being major.
    const auto shifted = ticksOf (-30.0, 18.0, 80.0f, true);
    // Counting from -30, every second mark is -30, -18, -6, 6 and 18. Zero is the fifth step, an
    // odd one, so only its being major can give it a label.
    for (const auto& t : shifted)
        if (t.value == 0.0)
        {
            EXPECT_TRUE (t.major && t.label);
        }
}

TEST (FaderTicks, WideRangesStopAtSixtyFourMarksOrStayWithinSeven)
{
    const auto labelled = ticksOf (0.0, 1000.0, 200.0f, true);
    // At 12 units a step, 0 to 1000 would need 84 marks. Output ends at 64, the size of the
    // caller's array, so the last mark is 63 * 12 = 756.
    EXPECT_EQ (labelled.size(), 64u);
    EXPECT_DOUBLE_EQ (labelled[1].value - labelled[0].value, 12.0);

    // Without labels the step grows with the range, so even 20 to 20000 stays within seven marks.
    // Spelling out the first pair fixes the element type for the rest of the list.
    for (const auto& [lo, hi] : { std::pair<double, double> { 0.0, 1000.0 },
                                  { 0.0, 1.0 },
                                  { 0.0, 100.0 },
                                  { -60.0, 6.0 },
                                  { 0.0, 7000.0 },
                                  { 20.0, 20000.0 } })
    {
        const auto ticks = ticksOf (lo, hi, 300.0f, false);
        EXPECT_GE (ticks.size(), 2u) << lo << ".." << hi;
        EXPECT_LE (ticks.size(), 7u) << lo << ".." << hi;
    }
    // An empty or reversed range yields no marks, with or without labels.
    EXPECT_TRUE (ticksOf (5.0, 5.0, 200.0f, true).empty());
    EXPECT_TRUE (ticksOf (5.0, 1.0, 200.0f, false).empty());
}

// Covers a skewed slider mapping and a run that fills the whole array. Everything that may
// allocate, the slider included, is set up before counting begins.
TEST (FaderTicks, AllocatesNothing)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Slider slider;
    slider.setRange (-36.0, 12.0);
    slider.setSkewFactor (0.7);
    Tick ticks[64];

    AllocationCounting::begin();
    const int a = CQ7LookAndFeel::faderTicks (-36.0, 12.0, 182.0f, true, ticks,
                                              [&slider] (double v) { return CQ7LookAndFeel::faderProp (slider, v); });
    const int b = CQ7LookAndFeel::faderTicks (0.0, 1000.0, 182.0f, true, ticks, [] (double v) { return v / 1000.0; });
    // Counting stops before the expectations, so anything the test framework allocates is left
    // out.
    const int allocations = AllocationCounting::end();

    EXPECT_EQ (a, 9);
    EXPECT_EQ (b, 64);
    EXPECT_EQ (allocations, 0);
}

// Positions run from 0 to 1 and are clamped outside the range. Plain skew raises the proportion to
// a power: 0.25 ^ 0.5 = 0.5. Symmetric skew works on the distance from the middle: 0.5 in -1..1 is
// half of the upper side, 0.5 ^ 2 = 0.25, giving (1 + 0.25) / 2 = 0.625, and -0.5 mirrors that to
// 0.375.
TEST (FaderTicks, FaderPropFollowsTheRangeAndItsSkew)
{
    const auto skewed = [] (double lo, double hi, double skew, bool symmetric)
    { return juce::NormalisableRange<double> (lo, hi, 0.0, skew, symmetric); };
    // Called on the spot, so the expected-assertion guard lives only while this one range is built
    // and does not cover the rest of the test.
    const auto empty = []
    {
        // The framework asserts on a range without extent in a Debug build; the fader must still cope.
        const CQ7Test::JuceAssertions::Expected noExtent;
        return juce::NormalisableRange<double> (5.0, 5.0);
    }();
    const struct
    {
        const char* name;
        juce::NormalisableRange<double> range;
        double value;
        float pos;
    } cases[] = {
        { "linear middle", { 0.0, 1.0 }, 0.5, 0.5f },
        { "linear dB", { -36.0, 12.0 }, -12.0, 0.5f },
        { "at the start", { -36.0, 12.0 }, -36.0, 0.0f },
        { "below the start", { -36.0, 12.0 }, -50.0, 0.0f },
        { "at the end", { -36.0, 12.0 }, 12.0, 1.0f },
        { "above the end", { -36.0, 12.0 }, 40.0, 1.0f },
        { "skew", skewed (0.0, 1.0, 0.5, false), 0.25, 0.5f },
        { "symmetric skew above", skewed (-1.0, 1.0, 2.0, true), 0.5, 0.625f },
        { "symmetric skew below", skewed (-1.0, 1.0, 2.0, true), -0.5, 0.375f },
        { "empty range at", empty, 5.0, 0.0f },
        { "empty range above", empty, 6.0, 1.0f },
        { "empty range below", empty, 4.0, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (CQ7LookAndFeel::faderProp (c.range, c.value), c.pos, 1.0e-6f);
    }

    // The ends are assigned directly because the constructor asserts on a start above the end. A
    // reversed range behaves like an empty one: 0 up to and including the start, 1 beyond it.
    juce::NormalisableRange<double> inverted;
    inverted.start = 10.0;
    inverted.end = 0.0;
    EXPECT_EQ (CQ7LookAndFeel::faderProp (inverted, 10.0), 0.0f);
    EXPECT_EQ (CQ7LookAndFeel::faderProp (inverted, 5.0), 0.0f);
    EXPECT_EQ (CQ7LookAndFeel::faderProp (inverted, 12.0), 1.0f);

    // A slider maps as its range does.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Slider slider;
    slider.setNormalisableRange (skewed (-1.0, 1.0, 2.0, true));
    EXPECT_NEAR (CQ7LookAndFeel::faderProp (slider, 0.5), 0.625f, 1.0e-6f);
    // -3 lies below the range, so the slider overload has to clamp too.
    EXPECT_EQ (CQ7LookAndFeel::faderProp (slider, -3.0), 0.0f);
}

// Three outcomes are told apart: the framework's thumb colour, an untouched canvas, and something
// drawn without that colour. The first three cases call drawLinearSlider directly so that the area
// is exactly the size under test.
TEST_F (LafFaders, FormFollowsStyleAndSize)
{
    // 15 px wide: the framework's drawing (its thumb colour); 16 x 24: a 14 px thumb leaves a 2 px span and
    // nothing is drawn; 16 x 8: an 8 px thumb on an 8 px span, our fader.
    auto& narrow = make (juce::Slider::LinearHorizontal, 15, 24);
    Canvas a (15, 24);
    lf.drawLinearSlider (a.g, 0, 0, 15, 24, 7.5f, 0.0f, 15.0f, juce::Slider::LinearHorizontal, narrow);
    EXPECT_TRUE (hasThumbColour (a));

    auto& tall = make (juce::Slider::LinearHorizontal, 16, 24);
    Canvas b (16, 24);
    lf.drawLinearSlider (b.g, 0, 0, 16, 24, 8.0f, 0.0f, 16.0f, juce::Slider::LinearHorizontal, tall);
    EXPECT_TRUE (b.blank());

    auto& small = make (juce::Slider::LinearHorizontal, 16, 8);
    Canvas c (16, 8);
    lf.drawLinearSlider (c.g, 0, 0, 16, 8, 8.0f, 0.0f, 16.0f, juce::Slider::LinearHorizontal, small);
    EXPECT_FALSE (c.blank());
    EXPECT_FALSE (hasThumbColour (c));

    // A vertical slider with a text box is not a level fader.
    auto& boxed = make (juce::Slider::LinearVertical, 40, 200);
    boxed.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 40, 16);
    EXPECT_TRUE (hasThumbColour (paint (boxed)));
    // The same style without a text box, as a counterpart: levelFader gets our drawing.
    EXPECT_FALSE (hasThumbColour (paint (levelFader (0.0))));
}

TEST_F (LafFaders, HorizontalFaderFillsFromZeroWhenBipolar)
{
    auto& s = make (juce::Slider::LinearHorizontal, 120, 20);
    s.setRange (-1.0, 1.0);
    // One slider serves both scales and both values, so the value is set again before each paint.
    for (const float scale : kScales)
    {
        SCOPED_TRACE (scale);
        // The framework keeps 10 px free at each end; thumb 12, rail 16 .. 104, zero at 60. At 0: no fill.
        s.setValue (0.0, juce::dontSendNotification);
        const auto atZero = paint (s, scale);
        // At 1: the fill runs from the centre to the right end.
        s.setValue (1.0, juce::dontSendNotification);
        const auto atOne = paint (s, scale);
        // x 85 and x 35 both lie 25 px from the zero point at 60, one on each side and clear of
        // the end thumbs. At full value only the right one may be lit; a fill starting at the left
        // end would light both.
        const auto fill = atOne.at (85.0f, 10.0f);
        EXPECT_GT (fill.getBlue(), 0xa0);
        EXPECT_TRUE (PaintProbe::isDark (atZero.at (85.0f, 10.0f)));
        EXPECT_TRUE (PaintProbe::isDark (atOne.at (35.0f, 10.0f)));
    }
}

// The bands belong to fixed stretches of the travel, not to the current level: at full, the lower
// part is still green and the amber part still amber.
TEST_F (LafFaders, MeterBandsAtMinusSixFullAndNone)
{
    const struct
    {
        const char* name;
        double level; // meter position, as a dB value on the fader
        bool green, amber, red;
    } cases[] = {
        { "-6 dB", -6.0, true, true, false },
        { "full", 12.0, true, true, true },
        { "silent", -36.0, false, false, false },
    };
    // The cap at -36 dB is centred on y 211 and 34 px high, so it reaches up to 194 and leaves
    // this point free.
    const float yGreen = 150.0f;                            // below the -12 dB mark (y 120) and above the cap
    const float yAmber = 0.5f * (yOf (-12.0) + yOf (-6.0)); // between -12 and -6 dB
    const float yRed = 50.0f;                               // above -3 dB (y 85.9)
    // About y 91.6, just above where a -6 dB meter ends at 97.25, so it catches a meter that
    // overshoots its level.
    const float yAboveLevel = 0.5f * (yOf (-6.0) + yOf (-3.0));
    for (const auto& c : cases)
    {
        for (const float scale : kScales)
        {
            SCOPED_TRACE (testing::Message() << c.name << " at " << scale);
            auto& fader = levelFader (-36.0); // the cap rests at the bottom, below the probes
            // The property holds a proportion of the travel, not decibels: -6 dB is stored as 30 /
            // 48 = 0.625.
            fader.getProperties().set ("cq7FaderMeter",
                                       static_cast<double> (CQ7LookAndFeel::faderProp (fader, c.level)));
            const auto img = paint (fader, scale);

            const auto isBand = [] (juce::Colour p, juce::uint32 band) { return p.getARGB() == band; };
            EXPECT_EQ (isBand (img.at (30.0f, yGreen), 0xff4cd964), c.green);
            EXPECT_EQ (isBand (img.at (30.0f, yAmber), 0xffe6a04c), c.amber);
            EXPECT_EQ (isBand (img.at (30.0f, yRed), 0xffff5a4c), c.red);
            if (! c.red)
            {
                // Searches nearly the whole inner track for a reddish pixel, so a stray red mark
                // away from the yRed probe is found as well.
                EXPECT_FALSE (img.anyIn ({ 27.0f, 30.0f, 6.0f, 170.0f },
                                         [] (juce::Colour p) { return p.getRed() > 0xf0 && p.getGreen() < 0x70; }));
                EXPECT_TRUE (PaintProbe::isDark (img.at (30.0f, yAboveLevel)));
            }
        }
    }
}

// The focus property is set only on the muted fader; the one called focused has no such property,
// so a missing value has to count as focused. The probe at y 150 lies inside the 0 dB fill, which
// runs from 211 up to 74.5, and below the cap.
TEST_F (LafFaders, FaderWithoutFocusFillsMuted)
{
    for (const float scale : kScales)
    {
        SCOPED_TRACE (scale);
        const auto bare = paint (levelFader (-36.0), scale); // no fill: the track alone
        auto& unfocused = levelFader (0.0);
        unfocused.getProperties().set ("cq7FaderFocus", false);
        const auto muted = paint (unfocused, scale);
        const auto focused = paint (levelFader (0.0), scale);

        // Muted 0x3e5a73 at alpha 230 over the track.
        const auto under = bare.at (30.0f, 150.0f);
        // 0xe6 is 230. Blending over the bare track's own pixel gives the expected colour without
        // hard-coding the track's shade.
        const auto expected = under.overlaidWith (juce::Colour (0xe63e5a73));
        EXPECT_TRUE (near (muted.at (30.0f, 150.0f), expected.getARGB(), 2));
        // With focus the fill is the accent (at 0.85 over its own glow).
        const auto lit = focused.at (30.0f, 150.0f);
        EXPECT_GT (lit.getBlue(), 0xc0);
        EXPECT_GT (lit.getBlue(), lit.getRed() + 0x30);
    }
}

TEST_F (LafFaders, ScaleLabelsNeedFiftySixPixels)
{
    // The "0" label sits left of the 0 dB tick, in ink.
    const auto hasBrightText = [] (const Canvas& c, float width)
    {
        const float y0 = yOf (0.0);
        return c.anyIn ({ 0.0f, y0 - 5.0f, width * 0.5f - 10.0f, 10.0f },
                        [] (juce::Colour p) { return p.getAlpha() > 0x80 && p.getRed() > 0xc0 && p.getBlue() > 0xc0; });
    };
    for (const int width : { 40, 56 })
    {
        SCOPED_TRACE (width);
        auto& withScale = levelFader (-36.0, width);
        // The property only asks for labels; at 40 px the fader has to ignore it, at 56 px it has
        // to honour it. At -36 dB the cap is far below the strip being searched.
        withScale.getProperties().set ("cq7FaderScale", true);
        auto& without = levelFader (-36.0, width);
        const auto a = paint (withScale);
        const auto b = paint (without);
        EXPECT_EQ (hasBrightText (a, static_cast<float> (width)), width >= 56);
        EXPECT_FALSE (hasBrightText (b, static_cast<float> (width)));
        // Tick marks are there either way: steel at -24 dB, right of the track.
        EXPECT_GT (b.at (static_cast<float> (width) * 0.5f + 7.0f, yOf (-24.0)).getAlpha(), 0);
    }
}

TEST_F (LafFaders, DisabledFaderDrawsLabelsAndCapLineAtAlpha0x73)
{
    // Labels on a clear background: alpha scales by 0x73 / 0xff.
    auto& enabled = levelFader (-36.0);
    enabled.getProperties().set ("cq7FaderScale", true);
    auto& disabled = levelFader (-36.0);
    disabled.getProperties().set ("cq7FaderScale", true);
    disabled.setEnabled (false);
    // The strip at the left edge holds only label text over a clear background, so the highest
    // alpha found there is that of the ink.
    const juce::Rectangle<float> labels (0.0f, 25.0f, 12.0f, 170.0f);
    const int on = paint (enabled).maxAlphaIn (labels);
    const int off = paint (disabled).maxAlphaIn (labels);
    // Guards the ratio below: with no or very faint text, both sides would be near zero and agree
    // by accident.
    ASSERT_GT (on, 0x80);
    EXPECT_NEAR (off, on * 0x73 / 255.0, 2.0);

    // The cap line: lit (accent) and unlit (muted) differ only by the line's colour, at the line's alpha.
    for (const float scale : kScales)
    {
        SCOPED_TRACE (scale);
        auto& lit = levelFader (0.0);
        // Both faders get the same meter value, which leaves the focus property as the only
        // difference between them.
        lit.getProperties().set ("cq7FaderMeter", 0.0);
        lit.setEnabled (false);
        auto& unlit = levelFader (0.0);
        unlit.getProperties().set ("cq7FaderMeter", 0.0);
        unlit.getProperties().set ("cq7FaderFocus", false);
        unlit.setEnabled (false);
        const float lineY = yOf (0.0);
        const auto a = paint (lit, scale).at (30.0f, lineY);
        const auto b = paint (unlit, scale).at (30.0f, lineY);
        // Both pixels share one background, so it cancels in the difference: a - b = alpha * (0xf0
        // - 0x73). These are the blue parts of the accent and the muted colour, 125 apart, so an
        // alpha of 0x73 / 255 shows as a difference of about 56.
        const double alpha = (a.getBlue() - b.getBlue()) / static_cast<double> (0xf0 - 0x73);
        EXPECT_NEAR (alpha * 255.0, 0x73, 3.0);
    }
}

// The value range maps to the path of the cap's centre: the top is the thumb radius plus half the
// cap, the travel is L minus the cap. For 240 px that is 12 + 17 = 29 and 216 - 34 = 182; for the
// 6 px wide one, 3 + 9 = 12 and 94 - 18 = 76.
TEST_F (LafFaders, LevelFaderDragAreaIsItsDrawnTravel)
{
    const struct
    {
        int w, h;
        int top, travel;
    } cases[] = {
        { 60, 240, 29, 182 }, // L 216, cap 34
        { 60, 100, 20, 60 },  // L 76, cap 16
        { 6, 100, 12, 76 },   // too narrow to draw ourselves; still mapped (r 3, L 94, cap 18)
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << " x " << c.h);
        auto& fader = make (juce::Slider::LinearVertical, c.w, c.h);
        fader.setRange (-36.0, 12.0);
        EXPECT_EQ (lf.getSliderLayout (fader).sliderBounds, juce::Rectangle<int> (0, c.top, c.w, c.travel));
        // Vertical sliders grow upwards, so the maximum sits at the top edge and the minimum at
        // top plus travel. Dragging and drawing agree only if both ends match.
        EXPECT_FLOAT_EQ (fader.getPositionOfValue (12.0), static_cast<float> (c.top));
        EXPECT_FLOAT_EQ (fader.getPositionOfValue (-36.0), static_cast<float> (c.top + c.travel));
    }
}

TEST_F (LafFaders, KnobWithTopInsetSitsInTheBottomSquare)
{
    for (const bool inset : { true, false })
    {
        for (const float scale : kScales)
        {
            SCOPED_TRACE (testing::Message() << (inset ? "inset" : "plain") << " at " << scale);
            auto& knob = make (juce::Slider::RotaryHorizontalVerticalDrag, 60, 90);
            // The sweep runs from 1.25 pi to 2.75 pi, with the top of the knob at its midpoint. A
            // value of 0.7 therefore carries the value arc past the top, where the colour is
            // probed.
            knob.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi,
                                      true);
            knob.setRange (0.0, 1.0);
            knob.setValue (0.7, juce::dontSendNotification);
            if (inset)
                knob.getProperties().set ("cq7KnobTopInset", 12);
            // Setting a property does not trigger a layout, so it is asked for here; otherwise the
            // knob would keep the layout it got before the inset was set.
            knob.resized();

            const auto img = paint (knob, scale);
            // With the inset: 12 px off the top, then the bottom 52 px square of (4, 16, 52, 70), centre (30, 60).
            // Without: the knob centres in (4, 4, 52, 82), at (30, 45). Arc radius 24.2, its top at the value arc.
            const float cy = inset ? 60.0f : 45.0f;
            EXPECT_TRUE (exactly (img.at (30.0f, cy - 24.2f), 0xff9ccbf0));
            EXPECT_FALSE (PaintProbe::isDark (img.at (30.0f, cy)));
            if (inset)
            {
                EXPECT_EQ (lf.getSliderLayout (knob).sliderBounds, juce::Rectangle<int> (0, 12, 60, 78));
                // The arc's top is at 60 - 24.2 = 35.8, so nothing may be painted in the first 30
                // px.
                EXPECT_TRUE (img.transparentIn ({ 0.0f, 0.0f, 60.0f, 30.0f }));
            }
        }
    }
}

TEST_F (LafFaders, KnobAtZeroHasNoValueArc)
{
    auto& knob = make (juce::Slider::RotaryHorizontalVerticalDrag, 60, 60);
    knob.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.0, juce::dontSendNotification);
    const auto img = paint (knob);
    // Searches the whole knob for the exact arc colour, because a leftover dot at the start of the
    // sweep would lie away from the top.
    EXPECT_FALSE (img.anyIn ({ 0.0f, 0.0f, 60.0f, 60.0f }, [] (juce::Colour p) { return p.getARGB() == 0xff9ccbf0; }));
}
