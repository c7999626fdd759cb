#pragma once

#include "ui/advanced/CQ7EqParams.h"
#include "ui/advanced/CQ7SectionGraph.h"

#include <array>
#include <functional>
#include <vector>

// The graphs of the effect cards: the EQ's response with its four band handles, and a figure of the
// current settings for every other kind, with the live overlay of a running unit. Pure functions of
// frame values; responses use a fixed 48 kHz reference whatever rate the host runs.
namespace CQ7Graph
{
constexpr double kReferenceRate = 48000.0;

// The EQ's response in dB at hz: one section per side (high-pass, low-pass) and the two bells, each
// group only while its switch is on, evaluated on the unit circle at 48 kHz.
float eqMagnitudeDb (const EqParams& p, float hz);

// The EQ card's graph: 128 response points on the -24..+24 dB axis and handles in band order (high-pass
// and low-pass on the response, the bells at their gains); drawn dimmed while both switches are off.
Data eqData (const EqParams& p);

// The EQ card's handles in band order: 0 high-pass, 1 bell 1, 2 bell 2, 3 low-pass (bands out of range
// are limited). The frame (0-based) each moves in frequency, the frame it moves in gain (-1 for the pass
// filters, which ignore vertical movement) and its name.
int eqFreqFrame (int band) noexcept;
int eqGainFrame (int band) noexcept;
juce::String eqBandName (int band);

// The gain an EQ bell handle at y writes: the -24..+24 dB axis, limited to the bells' -18..+18 dB.
float eqGainFromY (float y) noexcept;
} // namespace CQ7Graph

namespace CQ7FxFig
{
// The value of frame `frame` (0-based) of the card's slot read as its effect kind, or the fallback.
using FrameReader = std::function<float (int frame, float fallback)>;

// A default Data with the frequency grid (100 Hz, 1 kHz, 10 kHz) and the 0 dB line of the filter axis.
CQ7Graph::Data gridForHz();

// Appends 96 response points of a state-variable filter (0 low-pass, 1 high-pass, 2 band-pass) on the
// filter dB axis.
void svfCurve (std::vector<juce::Point<float>>& out, int type, float cutoffHz, float resonance);

// The distortion's transfer of one input sample s (-1..1) for a type 0 Tape .. 4 Exciter. The tone
// does not shape the transfer; it is taken so that every frame of the card passes through.
float distTransfer (int type, float drive, float mix, float asymmetry, float s, float tone);

// The figure of an effect card of this kind (an FxKind value); EQ and any kind without a figure give a
// default Data.
CQ7Graph::Data figureData (int kind, const FrameReader& frame);

// The live overlay for a unit's reading: an overlay kind of SectionGraph and its four values.
struct Overlay
{
    int kind = CQ7Graph::SectionGraph::kNoOverlay;
    std::array<float, 4> values {};
};

// kind 0 for a reading that says there is nothing to show and for kinds without an overlay.
Overlay overlayFor (int kind, const FrameReader& frame, float reading);
} // namespace CQ7FxFig
