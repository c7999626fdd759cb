/*
 * Turns effect settings into plot data in units of 0 to 1, where a larger y means a higher level.
 * The EQ half multiplies the responses of up to four filter sections and places its handles from
 * the same settings. For the other effects, figureData reads the frames its kind needs, each with
 * a fallback, and passes plain numbers to one builder. overlayFor reads distortion and compressor
 * frames through the same helpers as their figures, so the live points lie on the drawn curves.
 */
#include "ui/advanced/CQ7FxFigures.h"

#include "dsp/fx/CQ7Fx.h"
#include "params/CQ7Choices.h"
#include "ui/advanced/CQ7GraphCurves.h"
#include "ui/controls/CQ7Round.h"

#include <cmath>
#include <complex>

namespace CQ7Graph
{
namespace
{
// Coefficients are already divided by a0, which is why the denominator starts at 1.0. The default
// values pass a signal unchanged.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    // |B(z)| / |A(z)| on the unit circle at z = e^(jw).
    double magnitude (double w) const
    {
        // z1 is a delay of one sample and z2 of two. The floor in the division keeps the result
        // finite if the denominator vanishes.
        const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
        return std::abs (b0 + b1 * z1 + b2 * z2) / std::max (std::abs (1.0 + a1 * z1 + a2 * z2), 1e-12);
    }
};

double limited (float v, double low, double high)
{
    // The NaN test has to come first: comparisons with NaN are false, so jlimit would hand it
    // through and spoil the whole product.
    return std::isnan (v) ? low : juce::jlimit (low, high, (double) v);
}

// Bilinear second-order high-pass.
Biquad highPass (double hz, double q)
{
    // The tangent pre-warps the corner so that it lands exactly on hz after the bilinear
    // transform. At that frequency the gain equals q, so q = 1 gives 0 dB there.
    const double k = std::tan (juce::MathConstants<double>::pi * hz / kReferenceRate);
    const double n = 1.0 / (1.0 + k / q + k * k);
    return { n, -2.0 * n, n, 2.0 * (k * k - 1.0) * n, (1.0 - k / q + k * k) * n };
}

// Bilinear second-order low-pass, in 1/K so that it stays exact near the top of the range.
Biquad lowPass (double hz, double q)
{
    // u is the inverse of the high-pass's k and shrinks as hz rises: it is 1 at 12 kHz, where a1
    // becomes 0, and about 0.41 at 18 kHz.
    const double u = 1.0 / std::tan (juce::MathConstants<double>::pi * hz / kReferenceRate);
    const double n = 1.0 / (u * u + u / q + 1.0);
    return { n, 2.0 * n, n, 2.0 * (1.0 - u * u) * n, (u * u + 1.0 - u / q) * n };
}

// Peaking bell after the Audio EQ Cookbook.
Biquad bell (double hz, double gainDb, double q)
{
    // The exponent uses 40, not 20, because a acts once in the numerator and once inverted in the
    // denominator, so the peak gain is a squared. For +12 dB, a is about 2 and the peak about 4.
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * juce::MathConstants<double>::pi * hz / kReferenceRate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const double a0 = 1.0 + alpha / a;
    return { (1.0 + alpha * a) / a0, -2.0 * std::cos (w0) / a0, (1.0 - alpha * a) / a0, -2.0 * std::cos (w0) / a0,
             (1.0 - alpha / a) / a0 };
}

float eqYOfDb (float db) noexcept
{
    return juce::jlimit (0.0f, 1.0f, (db + 24.0f) / 48.0f);
}

float unit (float v) noexcept
{
    return juce::jlimit (0.0f, 1.0f, v);
}
} // namespace

float eqMagnitudeDb (const EqParams& p, float hz)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / kReferenceRate;
    // Sections in series multiply, which adds their dB values. With both switches off the product
    // stays 1 and the response is 0 dB.
    double product = 1.0;
    if (p.hpLpOn)
    {
        product *= highPass (limited (p.b1Freq, 20.0, 800.0), limited (p.b1Q, 0.5, 4.0)).magnitude (w);
        product *= lowPass (limited (p.b4Freq, 2000.0, 18000.0), limited (p.b4Q, 0.5, 4.0)).magnitude (w);
    }
    if (p.on)
    {
        product *= bell (limited (p.b2Freq, 80.0, 4000.0), limited (p.b2Gain, -18.0, 18.0), limited (p.b2Q, 0.1, 8.0))
                       .magnitude (w);
        product *= bell (limited (p.b3Freq, 500.0, 12000.0), limited (p.b3Gain, -18.0, 18.0), limited (p.b3Q, 0.1, 8.0))
                       .magnitude (w);
    }
    return decibels (product);
}

Data eqData (const EqParams& p)
{
    constexpr int kPoints = 128;
    Data d;
    d.active = p.hpLpOn || p.on;
    d.baseline = 0.5f;
    d.curve.reserve (kPoints);
    for (int k = 0; k < kPoints; ++k)
    {
        const float x = (float) k / (float) (kPoints - 1);
        d.curve.push_back ({ x, eqYOfDb (eqMagnitudeDb (p, 20.0f * std::exp (kLogSpan * x))) });
    }
    // Raising the frequency to 20 Hz before the logarithm gives x = 0 for zero or negative values.
    const auto xOf = [] (float hz) { return unit (xOfHz (std::max (hz, 20.0f))); };
    // The pass handles ride on the combined response, so a neighbouring bell can move them up or
    // down. The bell handles show their own gain alone: +6 dB gives 30 / 48 = 0.625, and
    // eqGainFromY turns that back into +6.
    d.handles = { { xOf (p.b1Freq), eqYOfDb (eqMagnitudeDb (p, p.b1Freq)) },
                  { xOf (p.b2Freq), unit ((p.b2Gain + 24.0f) / 48.0f) },
                  { xOf (p.b3Freq), unit ((p.b3Gain + 24.0f) / 48.0f) },
                  { xOf (p.b4Freq), eqYOfDb (eqMagnitudeDb (p, p.b4Freq)) } };
    return d;
}

// The numbers index the same frame order as the cells of CQ7FxCard::eqGrid, so a reordering has to
// reach both.
int eqFreqFrame (int band) noexcept
{
    static constexpr int kFrames[] { 1, 6, 9, 3 }; // b1Freq, b2Freq, b3Freq, b4Freq
    return kFrames[juce::jlimit (0, 3, band)];
}

// A caller must test for -1 before using the result as a frame.
int eqGainFrame (int band) noexcept
{
    static constexpr int kFrames[] { -1, 7, 10, -1 }; // b2Gain, b3Gain
    return kFrames[juce::jlimit (0, 3, band)];
}

juce::String eqBandName (int band)
{
    static const char* const kNames[] { "HPF", "M1", "M2", "LPF" };
    return kNames[juce::jlimit (0, 3, band)];
}

float eqGainFromY (float y) noexcept
{
    // The axis is wider than the gain range, so y above 0.875 stays at +18 dB and y below 0.125 at
    // -18 dB. A NaN counts as the bottom.
    const float db = y < 0.0f || std::isnan (y) ? -24.0f : 48.0f * std::min (y, 1.0f) - 24.0f;
    return juce::jlimit (-18.0f, 18.0f, db);
}
} // namespace CQ7Graph

namespace CQ7FxFig
{
using CQ7Graph::Data;

namespace
{
// Stays below 24 kHz, half the reference rate, where the tangent in svfCurve has its pole.
constexpr float kTopHz = 21600.0f;

int roundedChoice (float v, int count) noexcept
{
    return juce::jlimit (0, count - 1, CQ7Round::halfAway (v));
}

float hzMarker (float hz) noexcept
{
    return juce::jlimit (0.0f, 1.0f, CQ7Graph::xOfHz (std::max (hz, 20.0f)));
}

Data modulationFigure (float depth, float stereo)
{
    const float a = 0.45f * juce::jlimit (0.0f, 1.0f, depth);
    // Full stereo shifts the second curve by half a cycle, making it the mirror image of the
    // first; at 0 the two coincide. The amplitude of at most 0.45 leaves a margin of 0.05 at top
    // and bottom.
    const float offset = juce::MathConstants<float>::pi * juce::jlimit (0.0f, 1.0f, stereo);
    Data d;
    d.baseline = 0.5f;
    d.gridY = { 0.5f };
    d.gridX = { 0.5f };
    constexpr int kPoints = 96;
    for (int i = 0; i < kPoints; ++i)
    {
        const float x = (float) i / (float) (kPoints - 1);
        const float angle = 2.0f * juce::MathConstants<float>::twoPi * x; // two cycles
        d.curve.push_back ({ x, 0.5f + a * std::sin (angle) });
        d.reference.push_back ({ x, 0.5f + a * std::sin (angle + offset) });
    }
    return d;
}

// Echo stems over 8 beats: the dry hit, then each echo while it is still audible.
Data delayFigure (float time, float feedback, float mix, float pingPong)
{
    const float beats = CQ7Choices::syncBeats[(std::size_t) roundedChoice (time, (int) CQ7Choices::syncBeats.size())];
    Data d;
    d.gridX = { 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f };
    d.stems.push_back ({ 0.0f, 1.0f, false });
    const float m = juce::jlimit (0.0f, 1.0f, mix);
    // Too little mix to show an echo leaves the dry stem alone.
    if (m < 0.02f)
        return d;
    const float fb = juce::jlimit (0.0f, 0.95f, feedback);
    const bool crossing = pingPong > 0.5f;
    constexpr int kMaxEchoes = 64;
    float a = m;
    // Ends at the right edge, after 64 echoes or once the level drops below 0.02. With mix 0.25
    // and feedback 0.3 the levels are 0.25, 0.075 and 0.0225; the next, 0.00675, is not drawn.
    // Short times with high feedback are what the echo cap is for.
    for (int n = 1;; ++n)
    {
        const float x = (float) n * beats * 0.125f;
        if (x > 1.0f)
            break;
        if (crossing)
        {
            // Echoes alternate between the channels, the even ones on the second. They are drawn
            // higher by the square root of 2, but the cut-off at 0.02 still tests the level
            // without that factor.
            d.stems.push_back ({ x, std::min (1.0f, a * 1.4142135f), n % 2 == 0 });
        }
        else
        {
            // The second channel repeats at 0.75 of the first channel's time.
            d.stems.push_back ({ x, std::min (1.0f, a), false });
            d.stems.push_back ({ 0.75f * x, std::min (1.0f, a), true });
        }
        if (n == kMaxEchoes)
            break;
        a *= fb;
        if (a < 0.02f)
            break;
    }
    return d;
}

// The level falling 60 dB over the decay time, the high frequencies over their shorter one.
Data reverbFigure (float modeValue, float size, float damping, float preDelayMs)
{
    static constexpr float kDecayFactor[] { 0.32f, 1.0f, 0.62f, 1.15f };
    static constexpr float kDampingFactor[] { 1.15f, 1.0f, 1.6f, 1.3f };
    // Wide enough for the longest case: 6 s at full size times 1.15, plus 0.2 s of pre-delay, is
    // 7.1 s.
    constexpr float kSpan = 7.2f; // seconds across the plot
    const int mode = roundedChoice (modeValue, 4);
    const float s = juce::jlimit (0.0f, 1.0f, size);
    // Size acts by its square, giving fine control over short decays. Size 0.55 in mode 1 gives
    // 0.35 + 5.65 * 0.3025, about 2.06 s; with damping 0.5 the high frequencies get 0.625 of that,
    // about 1.29 s.
    const float t = std::max (0.05f, juce::jlimit (0.05f, 20.0f, 0.35f + 5.65f * s * s) * kDecayFactor[mode]);
    const float damp = damping < 0.0f ? 1.0f : juce::jlimit (0.05f, 1.0f, 1.0f - 0.75f * std::min (1.0f, damping));
    const float th = std::max (0.02f, juce::jlimit (0.05f, 1.0f, damp * kDampingFactor[mode]) * t);
    const float pd = juce::jlimit (0.0f, 200.0f, preDelayMs) * 0.001f;

    Data d;
    for (int k = 1; k <= 6; ++k)
        d.gridX.push_back ((float) k / kSpan);
    // The height stands for 60 dB, so these lines are 20 dB apart.
    d.gridY = { 1.0f / 3.0f, 2.0f / 3.0f };
    constexpr int kSteps = 48;
    for (int i = 0; i <= kSteps; ++i)
    {
        // The steps run from the end of the pre-delay to the right edge, so nothing is drawn
        // before the decay starts. A steady fall in dB is a straight line here, reaching 0 when
        // the decay time has passed.
        const float time = pd + (float) i * (kSpan - pd) / (float) kSteps;
        const float x = time / kSpan;
        d.curve.push_back ({ x, juce::jlimit (0.0f, 1.0f, 1.0f - (time - pd) / t) });
        d.reference.push_back ({ x, juce::jlimit (0.0f, 1.0f, 1.0f - (time - pd) / th) });
    }
    return d;
}

// Keeps one reading of the settings for both the figure and the overlay.
struct DistortionFrames
{
    int type;
    float drive, tone, mix, asymmetry;

    float transfer (float s) const { return distTransfer (type, drive, mix, asymmetry, s, tone); }
};

DistortionFrames distortionFrames (const FrameReader& frame)
{
    return { roundedChoice (frame (1, 0.0f), CQ7Choices::distortionTypes.size()), frame (2, 0.3f), frame (3, 0.5f),
             frame (4, 0.5f), frame (5, 0.0f) };
}

Data distortionFigure (const DistortionFrames& f)
{
    Data d;
    d.baseline = 0.5f;
    d.gridX = { 0.25f, 0.5f, 0.75f };
    d.gridY = { 0.25f, 0.5f, 0.75f };
    // An even number of steps puts a point exactly on s = 0, where the polarities meet.
    constexpr int kSteps = 240;
    for (int i = 0; i <= kSteps; ++i)
    {
        const float x = (float) i / (float) kSteps;
        const float s = 2.0f * x - 1.0f;
        d.curve.push_back ({ x, juce::jlimit (0.0f, 1.0f, 0.5f * f.transfer (s) + 0.5f) });
        d.reference.push_back ({ x, juce::jlimit (0.0f, 1.0f, 0.5f * s + 0.5f) });
    }
    return d;
}

// Static level curve: input -60..0 dB across, output -60..+24 dB up.
struct CompressorFrames
{
    float threshold, ratio, makeup;
    bool limit; // ratio 20.5 and above: everything over the threshold is taken off

    static CompressorFrames read (const FrameReader& frame)
    {
        // The ratio is kept unlimited for the test against 20.5, which could not succeed after the
        // limit to 20.
        const float ratio = frame (2, 4.0f);
        return { juce::jlimit (-60.0f, 0.0f, frame (0, -12.0f)), juce::jlimit (1.0f, 20.0f, ratio),
                 juce::jlimit (-12.0f, 24.0f, frame (5, 0.0f)), ratio >= 20.5f };
    }

    float reduction (float in) const
    {
        if (in <= threshold)
            return 0.0f;
        // A hard knee: threshold -12, ratio 4 and input 0 dB give 12 * 0.75 = 9 dB of reduction.
        // Without makeup the output is -9 dB, drawn at 51 / 84, about 0.61.
        return limit ? in - threshold : (in - threshold) * (1.0f - 1.0f / ratio);
    }

    float outputY (float in) const { return juce::jlimit (0.0f, 1.0f, (in - reduction (in) + makeup + 60.0f) / 84.0f); }
};

Data compressorFigure (const CompressorFrames& c)
{
    Data d;
    d.markerX = juce::jlimit (0.0f, 1.0f, (c.threshold + 60.0f) / 60.0f);
    // Marks 0 dB of output, since that axis runs from -60 to +24.
    d.gridY = { 60.0f / 84.0f };
    constexpr int kSteps = 60;
    for (int i = 0; i <= kSteps; ++i)
    {
        const float x = (float) i / (float) kSteps;
        const float in = 60.0f * x - 60.0f;
        d.curve.push_back ({ x, c.outputY (in) });
        d.reference.push_back ({ x, juce::jlimit (0.0f, 1.0f, (in + 60.0f) / 84.0f) });
    }
    return d;
}

// These numbers must agree with the filter choice list, whose index filterFigure passes straight
// on; svfCurve treats every other type as high-pass.
constexpr int kLowPass = 0, kBandPass = 2;

// The band-pass at both ends of the sweep.
Data autoWahFigure (float minHz, float rangeHz, float reso)
{
    auto d = gridForHz();
    d.markerX = hzMarker (minHz);
    svfCurve (d.curve, kBandPass, minHz, reso);
    // A negative range counts as 0, so the far end of the sweep does not fall below its start.
    svfCurve (d.reference, kBandPass, minHz + std::max (rangeHz, 0.0f), reso);
    return d;
}

Data filterFigure (float type, float cutoffHz, float reso)
{
    auto d = gridForHz();
    d.markerX = hzMarker (cutoffHz);
    svfCurve (d.curve, roundedChoice (type, CQ7Choices::fxFilterType.size()), cutoffHz, reso);
    return d;
}
} // namespace

Data gridForHz()
{
    Data d;
    // The x positions of 100 Hz, 1 kHz and 10 kHz on a logarithmic axis of three decades from 20
    // Hz: ln 5 / ln 1000 = 0.23299.
    d.gridX = { 0.23299f, 0.56632f, 0.89966f };
    d.gridY = { CQ7Graph::kFilterZeroDbY };
    return d;
}

void svfCurve (std::vector<juce::Point<float>>& out, int type, float cutoffHz, float resonance)
{
    constexpr int kPoints = 96;
    constexpr double kHighestHz = 23952.0; // just below the reference rate's Nyquist frequency
    const double pi = juce::MathConstants<double>::pi;
    const double g0 = std::tan (pi * juce::jlimit (20.0f, kTopHz, cutoffHz) / CQ7Graph::kReferenceRate);
    // Damping falls from 1 at no resonance to 0.05 at full resonance. The gain at the cutoff is 1
    // / k, so full resonance peaks at 20, or 26 dB, which filterYOfDb cuts off at the top of the
    // plot. A negative or NaN resonance counts as none.
    const double k = resonance >= 0.0f ? 1.0 - 0.95 * std::min (resonance, 1.0f) : 1.0;
    out.reserve (out.size() + kPoints);
    for (int i = 0; i < kPoints; ++i)
    {
        const float x = (float) i / (float) (kPoints - 1);
        const double f = 20.0 * std::exp ((double) CQ7Graph::kLogSpan * x);
        // The ratio of two tangents is the frequency as the bilinear transform warps it, with 1 at
        // the cutoff. Past half the reference rate the tangent would turn negative, hence the
        // upper limit on f.
        const double w = std::tan (pi * std::min (f, kHighestHz) / CQ7Graph::kReferenceRate) / g0;
        const double numerator = type == kLowPass ? 1.0 : (type == kBandPass ? w : w * w);
        const double magnitude =
            numerator / std::max (std::sqrt ((1.0 - w * w) * (1.0 - w * w) + (w * k) * (w * k)), 0.000001);
        out.push_back ({ x, CQ7Graph::filterYOfDb (CQ7Graph::decibels (magnitude)) });
    }
}

float distTransfer (int type, float drive, float mix, float asymmetry, float s, float /*tone*/)
{
    enum
    {
        tape = 0,
        tube = 1,
        fuzz = 2,
        bitcrusher = 3,
        exciter = 4
    };
    const float d = juce::jlimit (0.0f, 1.0f, drive);
    const float m = juce::jlimit (0.0f, 1.0f, mix);
    if (type == exciter)
        return s + m * 0.4f * std::tanh ((6.0f * d + 1.0f) * s);
    if (type == bitcrusher)
    {
        const float bits = 16.0f - 15.0f * d;
        // Steps per polarity: drive 0.8 leaves 4 bits and 8 steps, while full drive leaves 1 bit
        // and 1 step, so only -1, 0 and 1 remain.
        const float steps = bits < 1.0f ? 1.0f : std::exp2 (std::min (bits, 16.0f) - 1.0f);
        const float q = std::round (s * steps) / steps; // halves away from zero
        return s + m * (q - s);
    }
    const float g = 11.0f * d + 1.0f;
    const float a = juce::jlimit (-1.0f, 1.0f, asymmetry);
    float u = s * g;
    // Either sign of asymmetry weakens one half of the wave, down to 0.3 of its gain: positive
    // values the negative half, negative values the positive half.
    if (a > 0.0f && u < 0.0f)
        u *= 1.0f - 0.7f * a;
    else if (a < 0.0f && u >= 0.0f)
        u *= 1.0f + 0.7f * a;
    float w = 0.0f;
    if (type == fuzz)
        w = 0.85f * std::tanh (3.5f * u);
    else if (type == tube)
        w = u >= 0.0f ? std::tanh (u) : std::tanh (0.7f * u);
    else
    {
        const float t = std::tanh (u);
        // Also the path for a type outside the enum. The weights add up to 1, so the ends still
        // approach -1 and 1.
        w = 0.08f * t * t * t + 0.92f * t;
    }
    // Dividing by the root of the gain takes back part of the loudness the drive adds. The outer
    // tanh also shapes the dry signal, so the curve leaves the straight reference even at mix 0: s
    // = 1 gives about 0.78.
    return std::tanh (0.95f * (s + m * (w / std::sqrt (g) - s))) / 0.95f;
}

Data figureData (int kind, const FrameReader& frame)
{
    // Frame numbers mean something different for each kind, so an index is valid only within its
    // own case.
    switch (static_cast<FxKind> (kind))
    {
        case FxKind::Modulation:
            return modulationFigure (frame (2, 0.5f), frame (5, 1.0f));
        case FxKind::Delay:
            return delayFigure (frame (0, 3.0f), frame (2, 0.3f), frame (3, 0.25f), frame (6, 0.0f));
        case FxKind::Reverb:
            return reverbFigure (frame (0, 1.0f), frame (1, 0.55f), frame (3, 0.5f), frame (6, 0.0f));
        case FxKind::Distortion:
            return distortionFigure (distortionFrames (frame));
        case FxKind::Compressor:
            return compressorFigure (CompressorFrames::read (frame));
        case FxKind::AutoWah:
            return autoWahFigure (frame (2, 200.0f), frame (3, 2000.0f), frame (4, 0.5f));
        case FxKind::Filter:
            return filterFigure (frame (0, 0.0f), frame (2, 1000.0f), frame (3, 0.2f));
        default:
            return {};
    }
}

Overlay overlayFor (int kind, const FrameReader& frame, float reading)
{
    using Graph = CQ7Graph::SectionGraph;
    constexpr float kNothingBelow = -1e8f;
    Overlay o;
    // Written as a negated comparison because every ordering test against NaN is false.
    if (! (reading > kNothingBelow)) // also a reading that is not a number
        return o;
    switch (static_cast<FxKind> (kind))
    {
        case FxKind::Distortion:
        {
            // The working points on the transfer curve at the current input peak, both polarities.
            const auto f = distortionFrames (frame);
            // The reading's unit depends on the kind: a linear peak here, dB for the compressor
            // and Hz for the two filters. A peak of 0.5 puts the points at x = 0.75 and x = 0.25.
            const float m = juce::jlimit (0.0f, 1.0f, reading);
            const auto half = [] (float v) { return juce::jlimit (0.0f, 1.0f, 0.5f + 0.5f * v); };
            o.kind = Graph::kTransferPair;
            o.values = { half (m), half (f.transfer (m)), half (-m), half (f.transfer (-m)) };
            break;
        }
        case FxKind::Compressor:
        {
            const auto c = CompressorFrames::read (frame);
            const float in = juce::jlimit (-60.0f, 0.0f, reading);
            o.kind = Graph::kLevelPoint;
            o.values = { juce::jlimit (0.0f, 1.0f, (in + 60.0f) / 60.0f), c.outputY (in), 0.0f, 0.0f };
            break;
        }
        case FxKind::AutoWah:
        case FxKind::Filter:
            o.kind = Graph::kFrequencyLine;
            o.values = { hzMarker (reading), 0.0f, 0.0f, 0.0f };
            break;
        default:
            break;
    }
    return o;
}
} // namespace CQ7FxFig
