#pragma once

#include "ui/advanced/CQ7SectionGraph.h"

#include <utility>
#include <vector>

namespace juce
{
class RangedAudioParameter;
}

// The plotted shapes of the envelope, filter and LFO cards as pure functions of the values the card
// shows, and the inverse mappings the handles use to turn a position back into values. Normalised
// coordinates as in Data. Frequency axis: 20 Hz at x 0 to 20 kHz at x 1, logarithmic. Filter dB axis:
// -36 dB at the bottom, +24 dB at the top, 0 dB at y 0.6.
namespace CQ7Graph
{
constexpr float kLogSpan = 6.9077554f; // ln 1000: the decades from 20 Hz to 20 kHz
constexpr float kFilterTopHz = 21600.0f;
constexpr float kFilterZeroDbY = 0.6f;

// x of a frequency on the 20 Hz .. 20 kHz axis, not limited.
float xOfHz (float hz) noexcept;
// The frequency at x: 20 Hz left of the plot, 20 kHz right of it.
float hzOfX (float x) noexcept;
// y of a level on the filter dB axis, limited to 0..1.
float filterYOfDb (float db) noexcept;
// 20 log10 with a floor of -120 dB.
float decibels (double magnitude) noexcept;

// Knob positions: the position 0..1 of a plain value in the parameter's range, with its skew, and
// back. Without a parameter the range is 0..1 and linear. The default is 0 without a parameter.
float knobPosition (const juce::RangedAudioParameter* param, float plain);
float plainAtKnob (const juce::RangedAudioParameter* param, float position);
float defaultPlain (const juce::RangedAudioParameter* param);

// Envelope card, from the knob positions 0..1 of attack, decay, sustain and release: the five ADSR
// points (the shape spans 0.262 of the width at the minima, 1.0 at the maxima) and handles on the
// attack peak, the end of the decay and the end of the release.
Data envelopeData (float attack, float decay, float sustain, float release);

// What a drag of envelope handle 0, 1 or 2 to p writes, as (stage 0 attack .. 3 release, knob
// position) in write order; the segments before the handle keep the widths of attack and decay.
std::vector<std::pair<int, float>> envelopeDrag (int handle, juce::Point<float> p, float attack, float decay);

// The synth filter's type (a filterType item; rounded, limited to 0..7), cutoff in Hz and resonance as
// 96 response points, a marker at the cutoff and the handle on the response peak there.
Data filterData (float type, float cutoffHz, float resonance, bool active);

// The filter model's gain at the cutoff for a type 0..7 and a resonance (limited to 0..0.98).
float filterPeakGain (int type, float resonance) noexcept;

// The resonance whose peak at the cutoff has the height y on the filter dB axis, for a resonance range
// of 0..rMax: 0 at or below the peak of resonance 0, rMax at the top; Notch has no peak to follow.
float filterResoFromY (int type, float y, float rMax) noexcept;

// One LFO cycle for a shape (an lfoShape item; rounded, limited) and a skew (limited to 0.02..0.98),
// around the centre line, labelled with the shape's name and a skew away from the middle.
Data lfoData (float shape, float skew);
juce::String lfoLabel (int shape, float skew);
} // namespace CQ7Graph
