#pragma once

#include "CQ7Limits.h"
#include "dsp/voice/EnvelopeADSR.h"

class SynthVoice;
struct ParameterCache;

// The control path of one chunk for a part's voices side by side, one lane per voice: the three
// envelopes and the two LFO phases step in lanes, then each voice finishes its glide, pitch
// envelope and velocity. Every voice ends exactly as its own runControl would leave it; a voice
// whose envelope would change stage inside the chunk stops the lanes at that sample, and each
// voice takes the rest of the chunk on its own from there.
class ControlLanes
{
public:
    static constexpr int kLanes = CQ7Limits::kVoicesPerPart;

    // Runs the control of the next n samples of voices[0..count), each of which has
    // wholeChunkNext(); their next renderPhase1 (n) takes it as its one chunk.
    void run (SynthVoice* const* voices, int count, int n) noexcept;

    // Then, for the voices that took it: the chunk's LFO values, the matrix's sources and sums, the
    // end values and the filter targets side by side, the part's values read once from cache; each
    // voice's chunk takes them in place of computing its own. A voice that reads another cache or
    // whose matrix routes otherwise than the first voice's computes its own.
    void runValues (SynthVoice* const* voices, int count, const ParameterCache& cache) noexcept;

    // The voices' decaying output peaks over a chunk: lane k takes max (peak x decay, input) for
    // its first lengths[k] samples of inputs (one row of kLanes levels per sample); a lane of
    // length 0 keeps its peak.
    static void followPeaks (float* peaks, const float* decays, const int* lengths, const float (*inputs)[kLanes],
                             int longest) noexcept;

    // Lane state: per envelope (amp, filter, envelope 3) its law in lanes; the LFO phases and
    // increments; the amp envelope's level per sample, lane by lane.
    struct Envelopes
    {
        alignas (64) float level[kLanes];
        alignas (64) float target[kLanes];
        alignas (64) float coef[kLanes];
        alignas (64) float endAbove[kLanes];
        alignas (64) float endWithin[kLanes];
        alignas (64) float endBelow[kLanes];
    };

    // The envelope stepping of run: the three laws of lanes 0..lanes) step side by side up to n
    // samples, the first law's levels into amp, and stop before the first sample at which any lane
    // would end its stage. Returns the samples done; levels hold the levels after them.
    static int stepLaws (Envelopes* envs, float (*amp)[kLanes], int n, int lanes) noexcept;

private:
    Envelopes envs[3];
    alignas (64) double phases[2][kLanes] {};
    alignas (64) double increments[2][kLanes] {};
    alignas (64) float amp[CQ7Limits::kMaxChunkSamples][kLanes] {};
};
