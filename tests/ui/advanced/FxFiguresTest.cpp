// The effect cards' graphs: the EQ response against the EQ the unit runs, its handles, and the figure
// of every other kind at the settings where a fault would show; the live overlay's points; pictures.

#include "ui/advanced/CQ7FxFigures.h"

#include "GraphSheet.h"
#include "dsp/fx/CQ7Fx.h"
#include "dsp/fx/ParaEQ.h"
#include "ui/advanced/CQ7GraphCurves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iostream>
#include <limits>
#include <map>
#include <set>

namespace
{
using CQ7Graph::Data;
using CQ7Graph::EqParams;
using CQ7Graph::Stem;

// Frames given by index; any other frame reads its fallback.
CQ7FxFig::FrameReader frames (std::map<int, float> values)
{
    // The map is captured by value, so the reader stays valid after the caller's argument is gone.
    // A frame absent from the map hands back the fallback that the figure code passed in, so an
    // empty map draws a kind at its built-in defaults.
    return [values] (int frame, float fallback)
    {
        const auto it = values.find (frame);
        return it == values.end() ? fallback : it->second;
    };
}

// The kind goes in as a plain int because figureData takes one. A test that needs a number outside
// the enum calls figureData directly, as the check with 12 does.
Data figure (FxKind kind, std::map<int, float> values)
{
    return CQ7FxFig::figureData ((int) kind, frames (std::move (values)));
}

// The EQ unit's own sections prepared at 48 kHz, their coefficients evaluated on the unit circle.
double unitResponseDb (const EqParams& p, double hz)
{
    // No audio is run: the settings go in before prepare, and the section coefficients are read
    // straight afterwards. The expected values thus come from the unit itself and not from a
    // second copy of the formulas.
    ParaEQ eq;
    eq.setHighPass (p.b1Freq, p.b1Q);
    eq.setMid (ParaEQ::mid1, p.b2Freq, p.b2Gain, p.b2Q);
    eq.setMid (ParaEQ::mid2, p.b3Freq, p.b3Gain, p.b3Q);
    eq.setLowPass (p.b4Freq, p.b4Q);
    eq.prepare (48000.0);
    // The delay of one sample as a complex number at this frequency. At 12000 Hz, a quarter of the
    // sample rate, the angle is -pi/2 and z1 is -i.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz / 48000.0);
    double product = 1.0;
    for (int band = 0; band < ParaEQ::kBands; ++band)
    {
        // The two pass filters share one switch and the two bells the other. A band that is off is
        // skipped, which leaves the product as if its gain were 1.
        const bool on = band == ParaEQ::highPass || band == ParaEQ::lowPass ? p.hpLpOn : p.on;
        if (! on)
            continue;
        const auto& s = eq.sections[band];
        // The sections run in series, so their magnitudes multiply. The leading 1.0 in the
        // denominator means the coefficients are already divided by a0.
        product *= std::abs (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / std::abs (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
    }
    // The floor keeps the logarithm finite when the product is zero; 1e-6 reads as -120 dB.
    return 20.0 * std::log10 (std::max (product, 1e-6));
}

// Compares the drawn response with the unit's for three settings, four switch positions and
// fourteen frequencies, 168 comparisons in all. A change to the filter formulas on one side alone
// shows up here as a difference in dB.
TEST (AdvFxFigures, EqResponseIsWhatTheUnitPlays)
{
    // Frequencies, Qs and gains at the ends of their ranges, and the defaults.
    std::vector<EqParams> settings;
    settings.push_back ({});
    // The two passes take opposite ends for each value, and the bells are crossed: while bell 1 is
    // low, wide and cut, bell 2 is high, narrow and boosted, then the other way round.
    for (const bool low : { true, false })
    {
        EqParams p;
        p.b1Freq = low ? 20.0f : 800.0f;
        p.b1Q = low ? 0.5f : 4.0f;
        p.b4Freq = low ? 2000.0f : 18000.0f;
        p.b4Q = low ? 4.0f : 0.5f;
        p.b2Freq = low ? 80.0f : 4000.0f;
        p.b2Gain = low ? -18.0f : 18.0f;
        p.b2Q = low ? 0.1f : 8.0f;
        p.b3Freq = low ? 12000.0f : 500.0f;
        p.b3Gain = low ? 18.0f : -18.0f;
        p.b3Q = low ? 8.0f : 0.1f;
        settings.push_back (p);
    }
    // Every corner and centre frequency set above is in this list, so the narrow bells with a Q of
    // 8 are measured at their very peak, where an error in gain or Q is largest.
    const float hz[] { 20.0f,   35.0f,   80.0f,   200.0f,   500.0f,   800.0f,   1000.0f,
                       2000.0f, 4000.0f, 8000.0f, 12000.0f, 16000.0f, 18000.0f, 20000.0f };
    double worst = 0.0;
    // Each setting is taken by copy because the loop below overwrites its switches.
    for (auto p : settings)
        for (const int switches : { 0, 1, 2, 3 })
        {
            // Bit 0 of the counter is the pass filter switch and bit 1 the bell switch: 2 means
            // bells alone, 0 means everything off and a response of 0 dB on both sides.
            p.hpLpOn = (switches & 1) != 0;
            p.on = (switches & 2) != 0;
            for (const float f : hz)
            {
                const double diff = std::abs (CQ7Graph::eqMagnitudeDb (p, f) - unitResponseDb (p, f));
                worst = std::max (worst, diff);
                EXPECT_LT (diff, 0.01) << f << " Hz, switches " << switches << ", hp " << p.b1Freq;
            }
        }
    // The worst case is printed even when the test passes, so a drift towards the limit of 0.01 dB
    // can be seen before it fails.
    std::cout << "largest difference from the unit's sections: " << worst << " dB\n";
}

TEST (AdvFxFigures, EqBellPeakAndHandles)
{
    EqParams p;
    // The pass filters are switched off so that the bell alone shapes the curve and its top is
    // exactly the gain set below.
    p.hpLpOn = false;
    p.b2Gain = 18.0f; // bell 1 at 500 Hz
    const auto d = CQ7Graph::eqData (p);
    ASSERT_EQ (d.curve.size(), 128u);
    ASSERT_EQ (d.handles.size(), 4u);
    const auto peak = *std::max_element (d.curve.begin(), d.curve.end(), [] (auto a, auto b) { return a.y < b.y; });
    // The vertical axis runs from -24 to +24 dB, so 18 dB lies at (18 + 24) / 48 = 0.875.
    EXPECT_NEAR (peak.y, 0.875f, 0.001f);
    // The curve has 128 points, so its highest one may miss 500 Hz by up to one step of 1/127. The
    // handle is placed from the setting itself and is compared more strictly below.
    EXPECT_NEAR (peak.x, CQ7Graph::xOfHz (500.0f), 1.0f / 127.0f);
    EXPECT_FLOAT_EQ (d.handles[1].y, 0.875f);
    EXPECT_FLOAT_EQ (d.handles[1].x, CQ7Graph::xOfHz (500.0f));
    EXPECT_NEAR (CQ7Graph::eqMagnitudeDb (p, 500.0f), 18.0f, 0.001f);
    EXPECT_TRUE (d.active);
    EXPECT_EQ (d.baseline, 0.5f);

    // Both switches off: a flat dimmed line at 0 dB; the pass handles on it, the bells at their gains.
    EqParams off;
    // One switch alone would still leave a shape to draw. With both off the figure counts as
    // inactive, yet the settings stay visible through the handles.
    off.hpLpOn = off.on = false;
    off.b1Freq = 120.0f;
    off.b2Gain = 6.0f;
    off.b3Gain = -12.0f;
    off.b4Freq = 9000.0f;
    const auto flat = CQ7Graph::eqData (off);
    EXPECT_FALSE (flat.active);
    for (const auto& pt : flat.curve)
        EXPECT_EQ (pt.y, 0.5f);
    EXPECT_EQ (flat.handles[0], (juce::Point<float> (CQ7Graph::xOfHz (120.0f), 0.5f)));
    // On the same axis 6 dB gives (6 + 24) / 48 = 0.625, and -12 dB gives 12 / 48 = 0.25 for the
    // second bell.
    EXPECT_FLOAT_EQ (flat.handles[1].y, 0.625f);
    EXPECT_FLOAT_EQ (flat.handles[2].y, 0.25f);
    EXPECT_EQ (flat.handles[3], (juce::Point<float> (CQ7Graph::xOfHz (9000.0f), 0.5f)));

    // With the pass filters on, their handles ride the response: -3 dB at a Q of 0.707.
    EqParams pass;
    // The corners are set far apart so that each filter adds next to nothing at the other's
    // corner; both handles can then be held to the same -3.01 dB, which is a height of about
    // 0.437.
    pass.b1Freq = 100.0f;
    pass.b4Freq = 8000.0f;
    const auto riding = CQ7Graph::eqData (pass);
    EXPECT_NEAR (riding.handles[0].y, (24.0f - 3.01f) / 48.0f, 0.002f);
    EXPECT_NEAR (riding.handles[3].y, (24.0f - 3.01f) / 48.0f, 0.002f);
    // A frequency below the axis puts the handle on its left edge.
    pass.b1Freq = 5.0f;
    EXPECT_EQ (CQ7Graph::eqData (pass).handles[0].x, 0.0f);
}

// Frame 0 selects the note length, 2 is the feedback, 3 the mix and 6 the ping-pong switch. Stem 0
// is the dry sound; the echoes follow in order of their number, not of their position.
TEST (AdvFxFigures, DelayEchoes)
{
    // "1/16", mix 1, feedback at its range end 0.9, ping-pong off.
    const auto d = figure (FxKind::Delay, { { 0, 0.0f }, { 2, 0.9f }, { 3, 1.0f }, { 6, 0.0f } });
    // One dry stem and 32 echoes with one stem for each channel, 65 in all.
    ASSERT_EQ (d.stems.size(), 1u + 2u * 32u);
    EXPECT_EQ (d.stems[0], (Stem { 0.0f, 1.0f, false }));
    float level = 1.0f;
    for (int n = 1; n <= 32; ++n)
    {
        // Echo n holds the indices 2n - 1 and 2n: echo 1 is stems 1 and 2, and echo 32 is stems 63
        // and 64.
        const auto& first = d.stems[(size_t) (2 * n - 1)];
        const auto& second = d.stems[(size_t) (2 * n)];
        EXPECT_FLOAT_EQ (first.x, (float) n / 32.0f);
        EXPECT_FALSE (first.alternate);
        // The second channel repeats at three quarters of the first one's time but with the same
        // level, so echo 32 stands at 1.0 in one channel and at 0.75 in the other.
        EXPECT_FLOAT_EQ (second.x, 0.75f * first.x);
        EXPECT_TRUE (second.alternate);
        EXPECT_NEAR (first.y, level, 1e-5f);
        EXPECT_EQ (second.y, first.y);
        // The first echo has the level of the mix, and each later one is the previous times the
        // feedback: 1, 0.9, 0.81 and so on. The factor is therefore applied after the comparison.
        level *= 0.9f;
    }
    EXPECT_TRUE (d.curve.empty());
    EXPECT_EQ (d.gridX.size(), 7u);

    // Without feedback nothing follows the first echo: the dry stem and one pair make three. The
    // next line has a mix too small to draw, and the dry stem stands alone.
    EXPECT_EQ (figure (FxKind::Delay, { { 0, 0.0f }, { 2, 0.0f }, { 3, 1.0f } }).stems.size(), 3u) << "one echo";
    EXPECT_EQ (figure (FxKind::Delay, { { 3, 0.019f } }).stems, (std::vector<Stem> { { 0.0f, 1.0f, false } }));

    // Ping-pong: one stem per echo, the channels alternating, 1.414 higher and clamped to 1.
    const auto pp = figure (FxKind::Delay, { { 0, 5.0f }, { 2, 0.5f }, { 3, 0.8f }, { 6, 1.0f } });
    ASSERT_EQ (pp.stems.size(), 5u); // "1/2": echoes at 0.25, 0.5, 0.75, 1
    // The first echo would reach 0.8 x 1.414 = 1.13 and is clamped to 1. The second has 0.8 x 0.5
    // = 0.4 before the factor, about 0.566 after it, which shows that the clamped height is not
    // what feeds the next echo.
    EXPECT_EQ (pp.stems[1], (Stem { 0.25f, 1.0f, false }));
    EXPECT_NEAR (pp.stems[2].y, 0.4f * 1.4142135f, 1e-5f);
    EXPECT_TRUE (pp.stems[2].alternate);
    EXPECT_FALSE (pp.stems[3].alternate);
}

TEST (AdvFxFigures, ReverbDecayLines)
{
    // The curve has 48 steps over an axis of 7.2 s, so neighbouring points are 0.15 s apart and
    // point 1 is the first at which any decay can be read.
    const auto at1 = [] (const Data& d) { return d.curve[1].y; }; // 0.15 s after the pre-delay
    const auto room0 = figure (FxKind::Reverb, { { 0, 0.0f }, { 1, 0.0f } });
    ASSERT_EQ (room0.curve.size(), 49u);
    EXPECT_EQ (room0.curve[0], (juce::Point<float> (0.0f, 1.0f)));
    EXPECT_EQ (at1 (room0), 0.0f) << "T 0.112 s: silent before 0.15 s";
    // Frame 0 at 1 drops the factor 0.32, leaving 0.35 s and a height of about 0.571. The next
    // line keeps the factor but takes the longest size: 6.0 x 0.32 = 1.92 s and about 0.922.
    EXPECT_NEAR (at1 (figure (FxKind::Reverb, { { 0, 1.0f }, { 1, 0.0f } })), 1.0f - 0.15f / 0.35f, 1e-5f);
    EXPECT_NEAR (at1 (figure (FxKind::Reverb, { { 0, 0.0f }, { 1, 1.0f } })), 1.0f - 0.15f / (6.0f * 0.32f), 1e-5f);
    // Hall at size 1, damping 0: high frequencies decay with the damping factor 0.25 x 1.0.
    const auto hall = figure (FxKind::Reverb, { { 0, 1.0f }, { 1, 1.0f }, { 3, 1.0f } });
    // The second line decays in 0.25 x 6.0 = 1.5 s, so 0.15 s costs a tenth of the height and the
    // point lies at 0.9.
    EXPECT_NEAR (hall.reference[1].y, 1.0f - 0.15f / (0.25f * 6.0f), 1e-5f);

    // A pre-delay of 200 ms shifts the start of both lines to 0.2 / 7.2 but must leave their
    // starting height at 1 and their last point on the right edge.
    const auto late = figure (FxKind::Reverb, { { 6, 200.0f } });
    EXPECT_FLOAT_EQ (late.curve[0].x, 0.2f / 7.2f);
    EXPECT_FLOAT_EQ (late.reference[0].x, 0.2f / 7.2f);
    EXPECT_EQ (late.curve[0].y, 1.0f);
    EXPECT_FLOAT_EQ (late.curve.back().x, 1.0f);
    EXPECT_EQ (late.gridX.size(), 6u);
    EXPECT_FLOAT_EQ (late.gridX[0], 1.0f / 7.2f);
}

TEST (AdvFxFigures, DistortionTransfers)
{
    // Bitcrusher at drive 1, mix 1: one step per unit, s rounded: levels 0, 0.5 and 1 only.
    const auto crushed = figure (FxKind::Distortion, { { 1, 3.0f }, { 2, 1.0f }, { 4, 1.0f } });
    ASSERT_EQ (crushed.curve.size(), 241u);
    // The set drops repeated heights, so the whole curve of 241 points reduces to the steps it
    // uses. Rounding gives -1, 0 and 1, which lie at 0, 0.5 and 1 on the axis.
    std::set<float> levels;
    for (const auto& p : crushed.curve)
        levels.insert (p.y);
    EXPECT_EQ (levels, (std::set<float> { 0.0f, 0.5f, 1.0f }));
    EXPECT_EQ (crushed.reference.front().y, 0.0f);
    EXPECT_EQ (crushed.reference.back().y, 1.0f);

    // Mix 0 passes the input through the output stage alone, whatever the type; tone changes nothing.
    for (int type = 0; type < 5; ++type)
    {
        // Types 0 to 2 end in a soft tanh stage, which turns 0.5 into about 0.465 even with no
        // effect mixed in; types 3 and 4 return the input unchanged.
        EXPECT_NEAR (CQ7FxFig::distTransfer (type, 0.7f, 0.0f, 0.0f, 0.5f, 0.0f),
                     type >= 3 ? 0.5f : std::tanh (0.95f * 0.5f) / 0.95f, 1e-6f)
            << type;
        EXPECT_EQ (CQ7FxFig::distTransfer (type, 0.7f, 0.6f, 0.3f, 0.4f, 0.0f),
                   CQ7FxFig::distTransfer (type, 0.7f, 0.6f, 0.3f, 0.4f, 1.0f));
    }
    // Asymmetry bends one half only.
    EXPECT_NEAR (CQ7FxFig::distTransfer (1, 0.5f, 1.0f, 0.8f, 0.5f, 0.5f),
                 CQ7FxFig::distTransfer (1, 0.5f, 1.0f, 0.0f, 0.5f, 0.5f), 1e-7f);
    // The same settings as above with a negative input: here the asymmetry must raise the output,
    // while at +0.5 it made no difference.
    EXPECT_GT (CQ7FxFig::distTransfer (1, 0.5f, 1.0f, 0.8f, -0.5f, 0.5f),
               CQ7FxFig::distTransfer (1, 0.5f, 1.0f, 0.0f, -0.5f, 0.5f));
    // A type out of range is brought to the nearest valid one, -2 to 0 and 9 to 4. Whole figures
    // are compared, so the reference line and grid must agree too.
    EXPECT_EQ (figure (FxKind::Distortion, { { 1, -2.0f } }), figure (FxKind::Distortion, { { 1, 0.0f } }));
    EXPECT_EQ (figure (FxKind::Distortion, { { 1, 9.0f } }), figure (FxKind::Distortion, { { 1, 4.0f } }));
}

TEST (AdvFxFigures, CompressorLimitsFromRatioTwentyAndAHalf)
{
    // The curve holds one point per dB from -60 to 0, so the index is the input level plus 60: -12
    // dB is point 48.
    const auto yAt = [] (const Data& d, float inDb) { return d.curve[(size_t) std::lround ((inDb + 60.0f))].y; };
    // Threshold -12 dB (marker at 0.8), makeup 6.
    const auto limit = figure (FxKind::Compressor, { { 0, -12.0f }, { 2, 21.0f }, { 5, 6.0f } });
    ASSERT_EQ (limit.curve.size(), 61u);
    EXPECT_FLOAT_EQ (limit.markerX, 0.8f);
    // At ratio 21 the unit limits: every input from the threshold up leaves at -12 + 6 = -6 dB.
    // The output axis spans 84 dB from -60, which puts this at 54 / 84.
    for (const float in : { -12.0f, -6.0f, 0.0f })
        EXPECT_FLOAT_EQ (yAt (limit, in), (-12.0f + 6.0f + 60.0f) / 84.0f) << in;
    const auto steep = figure (FxKind::Compressor, { { 0, -12.0f }, { 2, 20.4f }, { 5, 6.0f } });
    // At 20.4 the slope is still 1 / 20, so 12 dB more input gives 0.6 dB more output. A slope of
    // 1 / 20.4 would miss the tolerance of 1e-6 by far.
    EXPECT_NEAR (yAt (steep, 0.0f) - yAt (steep, -12.0f), 12.0f / 20.0f / 84.0f, 1e-6f);
    EXPECT_FLOAT_EQ (yAt (steep, -30.0f), (-30.0f + 6.0f + 60.0f) / 84.0f) << "below the threshold: unity plus makeup";
    EXPECT_FLOAT_EQ (steep.reference.back().y, 60.0f / 84.0f);
    EXPECT_EQ (steep.gridY, (std::vector<float> { 60.0f / 84.0f }));
}

TEST (AdvFxFigures, ModulationWahAndFilter)
{
    // Full stereo spread: the second channel is the first one mirrored.
    const auto mod = figure (FxKind::Modulation, { { 2, 1.0f }, { 5, 1.0f } });
    ASSERT_EQ (mod.curve.size(), 96u);
    for (size_t i = 0; i < mod.curve.size(); ++i)
        EXPECT_NEAR (mod.curve[i].y + mod.reference[i].y, 1.0f, 1e-5f);
    EXPECT_NEAR (std::max_element (mod.curve.begin(), mod.curve.end(), [] (auto a, auto b) { return a.y < b.y; })->y,
                 0.95f, 0.002f);

    const auto grid = CQ7FxFig::gridForHz();
    // The grid lines stand at the decades 100, 1000 and 10000 Hz. The horizontal line at 0.6 is 0
    // dB, the height the pass bands below are held to.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR (grid.gridX[i], CQ7Graph::xOfHz (100.0f * std::pow (10.0f, (float) i)), 1e-5f);
    EXPECT_EQ (grid.gridY, (std::vector<float> { 0.6f }));

    // The wah's band-pass at both ends of its sweep, peaking near each end.
    const auto wah = figure (FxKind::AutoWah, { { 2, 300.0f }, { 3, 2700.0f }, { 4, 0.5f } });
    const auto peakX = [] (const std::vector<juce::Point<float>>& pts)
    { return std::max_element (pts.begin(), pts.end(), [] (auto a, auto b) { return a.y < b.y; })->x; };
    EXPECT_FLOAT_EQ (wah.markerX, CQ7Graph::xOfHz (300.0f));
    // With 96 points the highest one can lie up to a step away from the true peak, hence 1/95.
    EXPECT_NEAR (peakX (wah.curve), CQ7Graph::xOfHz (300.0f), 1.0f / 95.0f);
    EXPECT_NEAR (peakX (wah.reference), CQ7Graph::xOfHz (3000.0f), 1.0f / 95.0f);

    // The filter effect: low-pass, high-pass, band-pass; 0 dB in the pass band.
    const auto lp = figure (FxKind::Filter, { { 0, 0.0f }, { 2, 1000.0f }, { 3, 0.0f } });
    EXPECT_NEAR (lp.curve.front().y, 0.6f, 0.001f);
    EXPECT_LT (lp.curve.back().y, 0.1f);
    const auto hp = figure (FxKind::Filter, { { 0, 1.0f }, { 2, 1000.0f }, { 3, 0.0f } });
    EXPECT_LT (hp.curve.front().y, 0.1f);
    EXPECT_NEAR (hp.curve.back().y, 0.6f, 0.002f);
    // Filter types above 2 fall back to 2, the band-pass, as the distortion types do at their own
    // limit.
    EXPECT_EQ (figure (FxKind::Filter, { { 0, 7.0f } }), figure (FxKind::Filter, { { 0, 2.0f } }));

    // The EQ has its own drawing through eqData and an empty slot has nothing to draw, so both
    // give an empty figure here, as does a number that has no figure.
    EXPECT_EQ (figure (FxKind::EQ, {}), Data {});
    EXPECT_EQ (figure (FxKind::None, {}), Data {});
    EXPECT_EQ (CQ7FxFig::figureData (12, frames ({})), Data {});
}

TEST (AdvFxFigures, LiveOverlaysSitOnTheirFigures)
{
    using Graph = CQ7Graph::SectionGraph;
    // Compressor: the point lies on the level curve at the detector's level.
    const auto comp = frames ({ { 0, -24.0f }, { 2, 4.0f }, { 5, 3.0f } });
    // The reading of -6 dB gives x = 54 / 60 = 0.9, which is point 54 of the curve. Taking the
    // height from the figure keeps the live dot on the line that is drawn.
    const auto point = CQ7FxFig::overlayFor ((int) FxKind::Compressor, comp, -6.0f);
    EXPECT_EQ (point.kind, Graph::kLevelPoint);
    EXPECT_FLOAT_EQ (point.values[0], 0.9f);
    EXPECT_NEAR (point.values[1], CQ7FxFig::figureData ((int) FxKind::Compressor, comp).curve[54].y, 1e-6f);

    // Distortion: the two working points on the transfer curve.
    const auto dist = frames ({ { 1, 2.0f }, { 2, 0.6f }, { 4, 1.0f } });
    const auto pair = CQ7FxFig::overlayFor ((int) FxKind::Distortion, dist, 0.5f);
    EXPECT_EQ (pair.kind, Graph::kTransferPair);
    const auto curve = CQ7FxFig::figureData ((int) FxKind::Distortion, dist).curve;
    // A level of 0.5 stands for the inputs +0.5 and -0.5, at (0.5 + 1) / 2 = 0.75 and 0.25. With
    // 240 steps these are points 180 and 60. Both are needed because asymmetry can bend the halves
    // differently.
    EXPECT_FLOAT_EQ (pair.values[0], 0.75f);
    EXPECT_NEAR (pair.values[1], curve[180].y, 1e-6f);
    EXPECT_FLOAT_EQ (pair.values[2], 0.25f);
    EXPECT_NEAR (pair.values[3], curve[60].y, 1e-6f);

    const auto line = CQ7FxFig::overlayFor ((int) FxKind::Filter, frames ({}), 1000.0f);
    EXPECT_EQ (line.kind, Graph::kFrequencyLine);
    EXPECT_FLOAT_EQ (line.values[0], CQ7Graph::xOfHz (1000.0f));
    // A reading of 5 Hz is below the axis and is held at its left edge, like the EQ handle.
    EXPECT_EQ (CQ7FxFig::overlayFor ((int) FxKind::AutoWah, frames ({}), 5.0f).values[0], 0.0f);

    // Nothing to show.
    for (const float reading : { -1e9f, -1e8f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ (CQ7FxFig::overlayFor ((int) FxKind::Compressor, comp, reading).kind, Graph::kNoOverlay);
    EXPECT_EQ (CQ7FxFig::overlayFor ((int) FxKind::Delay, frames ({}), 0.5f).kind, Graph::kNoOverlay);
    EXPECT_EQ (CQ7FxFig::overlayFor ((int) FxKind::Compressor, comp, -0.99e8f).kind, Graph::kLevelPoint);
}

TEST (AdvFxFigures, PicturesOfEqAndFigures)
{
    // Declared before the cards so that JUCE is running while the graph components exist and is
    // shut down after they are destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    using Kind = CQ7Graph::SectionGraph::Kind;
    std::vector<CQ7Test::GraphCard> cards;

    EqParams eq;
    eq.b1Freq = 28.0f;
    eq.b2Freq = 180.0f;
    eq.b2Gain = 4.5f;
    eq.b3Freq = 4200.0f;
    eq.b3Gain = -6.0f;
    eq.b3Q = 2.0f;
    eq.b4Freq = 14000.0f;
    cards.push_back (CQ7Test::graphCard ("EQ", Kind::Eq, CQ7Graph::eqData (eq)));
    // The first card was made from the data computed above, so these switches change the second
    // picture alone.
    eq.hpLpOn = eq.on = false;
    cards.push_back (CQ7Test::graphCard ("EQ (bypassed)", Kind::Eq, CQ7Graph::eqData (eq)));
    const auto add = [&] (const char* title, FxKind kind, std::map<int, float> values)
    { cards.push_back (CQ7Test::graphCard (title, Kind::Curve, figure (kind, std::move (values)))); };
    // The order of these calls fixes the card numbers used further down: after the two EQ cards
    // this is card 2, and the bitcrusher is card 10.
    add ("Modulation", FxKind::Modulation, { { 2, 0.7f }, { 5, 0.5f } });
    add ("Delay", FxKind::Delay, { { 0, 1.0f }, { 2, 0.55f }, { 3, 0.6f } });
    add ("Delay (ping-pong)", FxKind::Delay, { { 0, 2.0f }, { 2, 0.6f }, { 3, 0.5f }, { 6, 1.0f } });
    add ("Reverb", FxKind::Reverb, { { 0, 1.0f }, { 1, 0.55f }, { 3, 0.5f }, { 6, 12.0f } });
    add ("Distortion", FxKind::Distortion, { { 1, 1.0f }, { 2, 0.5f }, { 4, 0.8f }, { 5, 0.3f } });
    add ("Compressor", FxKind::Compressor, { { 0, -12.0f }, { 2, 4.0f }, { 5, 3.0f } });
    add ("Auto-Wah", FxKind::AutoWah, {});
    add ("Filter", FxKind::Filter, { { 0, 0.0f }, { 2, 1200.0f }, { 3, 0.6f } });
    add ("Distortion (Bitcrusher)", FxKind::Distortion, { { 1, 3.0f }, { 2, 0.85f }, { 4, 1.0f } });

    // The EQ's handles, and live overlays on the kinds that have one.
    CQ7Graph::SectionGraph::Interaction handles;
    handles.onDrag = [] (int, juce::Point<float>) {};
    handles.handleText = [] (int) { return juce::String ("M1 180 Hz  4.5 dB"); };
    cards[0].graph->setInteraction (std::move (handles));
    // The size is set before toPixel turns the handle's position from 0 to 1 into pixels. Handle 1
    // is the first bell, the one the sample text describes.
    cards[0].graph->setBounds (0, 0, 284, 112);
    cards[0].graph->setHoverAt (cards[0].graph->toPixel (cards[0].graph->data.handles[1]));
    const auto overlay = [&] (size_t card, FxKind kind, std::map<int, float> values, float reading)
    {
        const auto o = CQ7FxFig::overlayFor ((int) kind, frames (std::move (values)), reading);
        EXPECT_NE (o.kind, 0);
        cards[card].graph->setOverlay (o.kind, o.values);
    };
    // The values repeat those of card 6 above. If one is changed without the other, the dots leave
    // the drawn curve; the same goes for the compressor on card 7.
    overlay (6, FxKind::Distortion, { { 1, 1.0f }, { 2, 0.5f }, { 4, 0.8f }, { 5, 0.3f } }, 0.6f);
    overlay (7, FxKind::Compressor, { { 0, -12.0f }, { 2, 4.0f }, { 5, 3.0f } }, -8.0f);
    overlay (8, FxKind::AutoWah, {}, 900.0f);
    overlay (9, FxKind::Filter, {}, 1500.0f);
    // Clears the active flag on the finished graph to picture a non-EQ figure in its dimmed state.
    cards[10].graph->data.active = false;
    CQ7Test::writeGraphSheet ("advanced-graphs-fx", cards, 3, 300, 150);
}
} // namespace
