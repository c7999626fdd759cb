/*
 * Computes envelope, filter and LFO curves in plot units of 0 to 1, and turns handle positions
 * back into knob values. Each drag function inverts the mapping that drew its handle, so
 * envelopeDrag must keep pace with the segment widths, and filterResoFromY with filterPeakGain.
 * The filter curve and its handle share one magnitude function. Results depend on the arguments
 * alone.
 */
#include "ui/advanced/CQ7GraphCurves.h"

#include "params/CQ7Choices.h"
#include "ui/controls/CQ7Round.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>

namespace CQ7Graph
{
namespace
{
enum FilterType
{
    lp12 = 0,
    lp24 = 1,
    bandPass = 2,
    highPass = 3,
    notch = 4,
    steiner = 5,
    diode = 6,
    ladder = 7
};

constexpr int kFilterPoints = 96;
constexpr int kLfoSteps = 128;
constexpr float kMaxResonance = 0.98f;
constexpr int kStepShape = 7, kSampleHoldShape = 3;

// Envelope segment widths from knob positions: the span is 0.262 at the minima and 1.0 at the maxima.
float attackWidth (float a) noexcept
{
    // The 0.1 share keeps a segment at least 0.026 wide, so neighbouring handles stay apart at
    // knob position 0.
    return 0.26f * (0.9f * juce::jlimit (0.0f, 1.0f, a) + 0.1f);
}
float decayWidth (float d) noexcept
{
    return 0.26f * (0.9f * juce::jlimit (0.0f, 1.0f, d) + 0.1f);
}
float releaseWidth (float r) noexcept
{
    return 0.3f * (0.9f * juce::jlimit (0.0f, 1.0f, r) + 0.1f);
}
constexpr float kSustainHold = 0.18f;

// The knob position whose segment width is w, for a segment of full width span.
float positionOfWidth (float w, float span) noexcept
{
    // Undoes the width formulas: width 0.143 of span 0.26 is 0.55, and (0.55 - 0.1) / 0.9 = 0.5.
    return juce::jlimit (0.0f, 1.0f, (w / span - 0.1f) / 0.9f);
}

// The damping terms of the filter models at resonance r (already limited).
struct Damping
{
    double k1, k2, g;
};

Damping dampingFor (float r) noexcept
{
    // The floors keep k1 at 0.04 or more and k2 at 0.03 or more, so resonant peaks stay finite. g
    // passes 4, the point where the four-pole loop's response has its pole, at r of about 0.952.
    return { 2.0 * std::max (0.02, 0.98 - (double) r), 2.0 * std::max (0.015, 0.5 - 0.45 * (double) r), 4.2 * r };
}

// The response magnitude of a filter type at s = f / fc.
double filterMagnitude (int type, double s, const Damping& k) noexcept
{
    // At the cutoff a is 0, leaving only the damping term: lp12 then has gain 1 / k1, and lp24,
    // two such stages in series, its square.
    const double a = 1.0 - s * s;
    const double twoPole = std::sqrt (a * a + (k.k1 * s) * (k.k1 * s));
    switch (type)
    {
        case lp12:
            return 1.0 / twoPole;
        case lp24:
            return 1.0 / (a * a + (k.k1 * s) * (k.k1 * s));
        case bandPass:
            return s / twoPole;
        case highPass:
            return s * s / twoPole;
        case notch:
            return std::abs (a) / twoPole;
        case steiner:
            return 1.0 / std::sqrt (a * a + (k.k2 * s) * (k.k2 * s));
        default:
        {
            // Four poles in a feedback loop: (1 + js)^4 + G.
            const double re = 1.0 - 6.0 * s * s + s * s * s * s + k.g;
            const double im = 4.0 * s - 4.0 * s * s * s;
            return 1.0 / std::max (std::sqrt (re * re + im * im), 0.000001);
        }
    }
}

float lfoValue (int shape, float phase, float skew) noexcept
{
    static constexpr std::array<float, 8> kStepPattern { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -0.5f, 0.0f, 0.5f };
    if (shape == kSampleHoldShape)
        return 0.45f;
    if (shape == kStepShape)
        return kStepPattern[(std::size_t) juce::jlimit (0, 7, (int) std::floor (8.0f * phase))];
    // Bends the phase so that the first half of the wave fills the part before skew: with skew
    // 0.25, phase 0.125 reads the wave at 0.25. The skew must lie strictly between 0 and 1, or a
    // division by zero follows.
    const float w = phase < skew ? 0.5f * phase / skew : 0.5f + 0.5f * (phase - skew) / (1.0f - skew);
    switch (shape)
    {
        case 0:
            return std::sin (juce::MathConstants<float>::twoPi * w);
        case 1:
            return w < 0.5f ? 4.0f * w - 1.0f : 3.0f - 4.0f * w;
        case 2:
            return w < 0.5f ? 1.0f : -1.0f;
        case 4:
            return 2.0f * w - 1.0f;
        case 5:
            return 1.0f - 2.0f * w;
        default:
            return 2.0f * w * w - 1.0f; // Exponential
    }
}

int lfoShapeIndex (float shape) noexcept
{
    return juce::jlimit (0, CQ7Choices::lfoShape.size() - 1, CQ7Round::halfAway (shape));
}
} // namespace

// Needs hz above 0; callers here raise it to at least 20 first.
float xOfHz (float hz) noexcept
{
    return std::log (hz / 20.0f) / kLogSpan;
}

float hzOfX (float x) noexcept
{
    return x < 0.0f ? 20.0f : 20.0f * std::exp (kLogSpan * std::min (x, 1.0f));
}

float filterYOfDb (float db) noexcept
{
    return juce::jlimit (0.0f, 1.0f, (db + 36.0f) / 60.0f);
}

float decibels (double magnitude) noexcept
{
    // The floor turns a magnitude of 0, such as the centre of the notch, into -120 dB instead of
    // minus infinity.
    return (float) (20.0 * std::log10 (std::max (magnitude, 0.000001)));
}

float knobPosition (const juce::RangedAudioParameter* param, float plain)
{
    // Without a parameter the plain value itself is taken as the position, and plainAtKnob does
    // the same in reverse.
    if (param == nullptr)
        return juce::jlimit (0.0f, 1.0f, plain);
    return juce::jlimit (0.0f, 1.0f, param->getNormalisableRange().convertTo0to1 (plain));
}

float plainAtKnob (const juce::RangedAudioParameter* param, float position)
{
    const float p = std::isnan (position) ? 0.0f : juce::jlimit (0.0f, 1.0f, position);
    return param == nullptr ? p : param->getNormalisableRange().convertFrom0to1 (p);
}

float defaultPlain (const juce::RangedAudioParameter* param)
{
    // getDefaultValue is normalised, so it has to be converted to plain units.
    return param == nullptr ? 0.0f : param->convertFrom0to1 (param->getDefaultValue());
}

Data envelopeData (float attack, float decay, float sustain, float release)
{
    const float wA = attackWidth (attack), wD = decayWidth (decay), wR = releaseWidth (release);
    const float s = juce::jlimit (0.0f, 1.0f, sustain);
    Data d;
    d.curve = { { 0.0f, 0.0f },
                { wA, 1.0f },
                { wA + wD, s },
                { wA + wD + kSustainHold, s },
                { wA + wD + kSustainHold + wR, 0.0f } };
    // The end of the sustain gets no handle, because its width is fixed.
    d.handles = { d.curve[1], d.curve[2], d.curve[4] };
    return d;
}

// Returns pairs of setting index (0 attack, 1 decay, 2 sustain, 3 release) and new position. A
// segment's width is measured from where it starts, hence the other settings: with attack and
// decay at 0.5 the release starts at 0.466, so x = 0.631 gives release 0.5.
std::vector<std::pair<int, float>> envelopeDrag (int handle, juce::Point<float> p, float attack, float decay)
{
    const float x = std::isnan (p.x) ? 0.0f : juce::jlimit (0.0f, 1.0f, p.x);
    const float wA = attackWidth (attack);
    switch (handle)
    {
        case 0:
            return { { 0, positionOfWidth (x, 0.26f) } };
        case 1:
            return { { 1, positionOfWidth (x - wA, 0.26f) },
                     { 2, std::isnan (p.y) ? 0.0f : juce::jlimit (0.0f, 1.0f, p.y) } };
        case 2:
            return { { 3, positionOfWidth (x - (wA + decayWidth (decay) + kSustainHold), 0.3f) } };
        default:
            return {};
    }
}

Data filterData (float type, float cutoffHz, float resonance, bool active)
{
    const float fc = juce::jlimit (20.0f, kFilterTopHz, cutoffHz);
    const float r = juce::jlimit (0.0f, kMaxResonance, resonance);
    const int t = juce::jlimit (0, 7, CQ7Round::halfAway (type));
    const auto damping = dampingFor (r);

    Data d;
    d.active = active;
    d.markerX = juce::jlimit (0.0f, 1.0f, xOfHz (fc));
    d.curve.reserve (kFilterPoints);
    for (int i = 0; i < kFilterPoints; ++i)
    {
        const float x = (float) i / (float) (kFilterPoints - 1);
        const double s = 20.0 * std::exp ((double) kLogSpan * x) / fc;
        d.curve.push_back ({ x, filterYOfDb (decibels (filterMagnitude (t, s, damping))) });
    }
    // Evaluated exactly at the cutoff, since a narrow peak can fall between two curve points.
    d.handles = { { d.markerX, filterYOfDb (decibels (filterMagnitude (t, 1.0, damping))) } };
    return d;
}

// The closed form of filterMagnitude at the cutoff, with the same damping terms; a change to one
// model must be made in both.
float filterPeakGain (int type, float resonance) noexcept
{
    const float r = juce::jlimit (0.0f, kMaxResonance, resonance);
    const float w = std::max (0.02f, 0.98f - r);
    switch (juce::jlimit (0, 7, type))
    {
        case lp12:
        case bandPass:
        case highPass:
            return 1.0f / (2.0f * w);
        case lp24:
            return (1.0f / (2.0f * w)) * (1.0f / (2.0f * w));
        case notch:
            return 0.0f;
        case steiner:
            return 1.0f / (2.0f * std::max (0.015f, 0.5f - 0.45f * r));
        default:
            return 1.0f / std::max (std::abs (4.2f * r - 4.0f), 0.000001f);
    }
}

float filterResoFromY (int type, float y, float rMax) noexcept
{
    if (! (rMax > 0.0f))
        return 0.0f;
    // The top edge gives full resonance directly, as the peak may reach the 24 dB cap well before
    // rMax.
    if (y >= 0.999f)
        return rMax;
    const float target = y < 0.0f || std::isnan (y) ? -36.0f : 60.0f * std::min (y, 1.0f) - 36.0f;
    constexpr float kCapDb = 24.0f;
    float previous = decibels (filterPeakGain (type, 0.0f));
    // For lp12 the peak without resonance is about -5.8 dB, so a handle below y of about 0.5 gives
    // 0.
    if (previous >= target)
        return 0.0f;
    constexpr int kScanSteps = 256;
    // Scans upward for the first crossing, because the four-pole peak falls again past its pole,
    // then interpolates within the step. For lp12, y = 0.7 asks for 6 dB and gives a resonance of
    // about 0.73.
    for (int i = 1; i <= kScanSteps; ++i)
    {
        const float r = (float) i * rMax / (float) kScanSteps;
        const float peak = std::min (decibels (filterPeakGain (type, r)), kCapDb);
        if (peak >= target)
        {
            const float rise = peak - previous;
            const float frac = rise > 1e-9f ? (target - previous) / rise : 1.0f;
            const float before = (float) (i - 1) * rMax / (float) kScanSteps;
            return juce::jlimit (0.0f, rMax, before + (r - before) * frac);
        }
        previous = peak;
    }
    return rMax;
}

Data lfoData (float shape, float skew)
{
    const int s = lfoShapeIndex (shape);
    const float k = juce::jlimit (0.02f, 0.98f, std::isnan (skew) ? 0.5f : skew);
    const auto yOf = [] (float v) { return 0.5f + 0.45f * juce::jlimit (-1.0f, 1.0f, v); };

    Data d;
    d.baseline = 0.5f;
    d.gridY = { 0.5f };
    d.gridX = { 0.25f, 0.5f, 0.75f };
    d.curve.reserve (kLfoSteps + 1);
    const float start = yOf (lfoValue (s, 0.0f, k));
    d.curve.push_back ({ 0.0f, start });
    for (int i = 1; i < kLfoSteps; ++i)
    {
        const float phase = (float) i / (float) kLfoSteps;
        d.curve.push_back ({ phase, yOf (lfoValue (s, phase, k)) });
    }
    // Reusing the first value shows the jump at the end of a cycle: shape 4 climbs from 0.05 to
    // almost 0.95 and drops back to 0.05.
    d.curve.push_back ({ 1.0f, start }); // the cycle closes where it began
    d.label = lfoLabel (s, k);
    return d;
}

juce::String lfoLabel (int shape, float skew)
{
    const int s = juce::jlimit (0, CQ7Choices::lfoShape.size() - 1, shape);
    const float k = juce::jlimit (0.02f, 0.98f, skew);
    auto label = CQ7Choices::lfoShape[s];
    // Sample-and-hold and step shapes ignore skew in lfoValue, so their label leaves it out, as it
    // does within 0.005 of the centre.
    if (s != kSampleHoldShape && s != kStepShape && std::abs (k - 0.5f) > 0.005f)
        label << "  skew " << CQ7Round::halfAway (k * 100.0f) << "%";
    return label;
}
} // namespace CQ7Graph
