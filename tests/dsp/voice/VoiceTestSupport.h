#pragma once

#include "dsp/voice/SynthVoice.h"
#include "params/ParameterCache.h"

#include <atomic>
#include <complex>
#include <memory>
#include <vector>

namespace VoiceTest
{
// The private state of a voice and its engines, for the tests that check it. Each call returns a
// reference (const for a const voice).
struct Access
{
    // The voice's control state.
    template <typename V> static auto& lfo1 (V& v) noexcept { return v.lfo1; }
    template <typename V> static auto& lfo2 (V& v) noexcept { return v.lfo2; }
    template <typename V> static auto& currentFreq (V& v) noexcept { return v.currentFreq; }
    template <typename V> static auto& targetFreq (V& v) noexcept { return v.targetFreq; }
    template <typename V> static auto& glideCoef (V& v) noexcept { return v.glideCoef; }
    template <typename V> static auto& pitchEnvValue (V& v) noexcept { return v.pitchEnvValue; }
    template <typename V> static auto& pitchEnvCoef (V& v) noexcept { return v.pitchEnvCoef; }
    template <typename V> static auto& fastPitchEnv (V& v) noexcept { return v.fastPitchEnv; }
    template <typename V> static auto& velocityTarget (V& v) noexcept { return v.velocityTarget; }
    template <typename V> static auto& velocitySmoothed (V& v) noexcept { return v.velocitySmoothed; }
    template <typename V> static auto& velocitySmoothCoef (V& v) noexcept { return v.velocitySmoothCoef; }
    template <typename V> static auto& modWheel (V& v) noexcept { return v.modWheel; }
    template <typename V> static auto& aftertouch (V& v) noexcept { return v.aftertouch; }
    template <typename V> static auto& timbre (V& v) noexcept { return v.timbre; }
    template <typename V> static auto& sustainDown (V& v) noexcept { return v.sustainDown; }
    template <typename V> static auto& sostenutoHeld (V& v) noexcept { return v.sostenutoHeld; }
    template <typename V> static auto& releasePending (V& v) noexcept { return v.releasePending; }
    template <typename V> static auto& matrix (V& v) noexcept { return v.matrix; }
    template <typename V> static auto& chunkState (V& v) noexcept { return v.chunkState; }
    template <typename V> static auto& randomValue (V& v) noexcept { return v.randomValue; }
    template <typename V> static auto& randomSeed (V& v) noexcept { return v.randomSeed; }
    template <typename V> static auto& baseSeed (V& v) noexcept { return v.baseSeed; }
    static int renderChunk (SynthVoice& v, int n, int start) noexcept { return v.renderChunk (n, start); }

    // The subtractive engine, the sub oscillator and the noise.
    // The oscillators settle first: a batch may keep their running state.
    template <typename V> static auto& osc1 (V& v) noexcept
    {
        settleOscillators (v);
        return v.oscSection.osc1;
    }
    template <typename V> static auto& osc2 (V& v) noexcept
    {
        settleOscillators (v);
        return v.oscSection.osc2;
    }
    template <typename V> static void settleOscillators (V& v) noexcept
    {
        const_cast<SubtractiveEngine&> (v.oscSection).settle();
    }
    template <typename V> static auto& subPhase (V& v) noexcept { return v.subNoise.subPhase; }
    template <typename V> static auto& noiseState (V& v) noexcept { return v.subNoise.noise.state; }
    template <typename V> static auto& breathOn (V& v) noexcept { return v.subNoise.breathOn; }

    // The FM engine (reached through the voice's public `fm`, or an FMVoice of its own).
    template <typename F> static auto& fmOpOut (F& fm) noexcept { return fm.opOut; }
    template <typename F> static auto& fmAlgorithm (F& fm) noexcept { return fm.algorithm; }
    template <typename F> static auto& fmFeedbackBase (F& fm) noexcept { return fm.feedbackBase; }
    template <typename F> static auto& fmFeedbackMod (F& fm) noexcept { return fm.feedbackMod; }
    template <typename F> static auto& fmDc (F& fm) noexcept { return fm.dc; }
    template <typename F> static auto& fmLastOut (F& fm) noexcept { return fm.lastOut; }
    template <typename F> static auto& fmStage2Primed (F& fm) noexcept { return fm.stage2Primed; }
    template <typename F> static auto& fmStage4Primed (F& fm) noexcept { return fm.stage4Primed; }
    template <typename F> static auto& fmStage2State (F& fm) noexcept { return fm.stage2State; }
    template <typename F> static auto& fmStage2Delay (F& fm) noexcept { return fm.stage2Delay; }
    template <typename F> static auto& fmStage4State (F& fm) noexcept { return fm.stage4State; }
    template <typename F> static auto& fmStage4Delay (F& fm) noexcept { return fm.stage4Delay; }
    static void fmApplyFeedbackMod (FMVoice& fm, float mod) noexcept { fm.applyFeedbackMod (mod); }
    template <typename V> static auto& subOctave (V& v) noexcept { return v.subNoise.subOctave; }
    template <typename V> static auto& subNoise (V& v) noexcept { return v.subNoise; }

    // The other engines.
    template <typename V> static auto& karplusLoopLen (V& v) noexcept { return v.karplus.loopLen; }
    template <typename V> static auto& karplusLoop (V& v) noexcept { return v.karplus.loop; }
    template <typename V> static auto& karplusBurst (V& v) noexcept { return v.karplus.burst; }
    template <typename V> static auto& karplusTail (V& v) noexcept { return v.karplus.tail; }
    template <typename V> static auto& karplusDelay (V& v) noexcept { return v.karplus.delay; }
    template <typename V> static auto& karplusStream (V& v) noexcept { return v.karplus.stream; }
    template <typename V> static auto& karplus (V& v) noexcept { return v.karplus; }
    template <typename V> static auto& modal (V& v) noexcept { return v.modal; }
    template <typename V> static auto& granularStream (V& v) noexcept { return v.granular.rngState; }
    template <typename V> static auto& modalDirty (V& v) noexcept { return v.modal.dirty; }
    template <typename V> static auto& modalExcitePos (V& v) noexcept { return v.modal.excitePos; }
    template <typename V> static auto& modalBowSeed (V& v) noexcept { return v.modal.bowSeed; }
    template <typename V> static auto& modalStrikeSeed (V& v) noexcept { return v.modal.strikeSeed; }
    template <typename V> static auto& wavetablePhasesA (V& v) noexcept { return v.wavetable.phasesA; }
    template <typename V> static auto& wavetablePhasesB (V& v) noexcept { return v.wavetable.phasesB; }
    template <typename V> static auto& wavetableInitPhasesA (V& v) noexcept { return v.wavetable.initPhasesA; }
    template <typename V> static auto& wavetableStream (V& v) noexcept { return v.wavetable.rngState; }
    template <typename V> static auto& wavetableMorphEnv (V& v) noexcept { return v.wavetable.morphEnv; }

    // The wavetable engine (a voice's, or one of its own).
    template <typename V> static auto& wavetable (V& v) noexcept { return v.wavetable; }
    template <typename E> static auto& wtPhases (E& e, int layer) noexcept
    {
        return layer == 0 ? e.phasesA : e.phasesB;
    }
    template <typename E> static auto& wtPeakGain (E& e) noexcept { return e.peakGain; }
    template <typename E> static auto& wtDc (E& e) noexcept { return e.dc; }
    template <typename E> static auto& wtFreq (E& e) noexcept { return e.freq; }

    // The additive engine (a voice's, or one of its own).
    template <typename V> static auto& additive (V& v) noexcept { return v.additive; }
    template <typename E> static auto& addGains (E& e) noexcept { return e.gains; }
    template <typename E> static auto& addAmps (E& e) noexcept { return e.amps; }
    template <typename E> static auto& addRatios (E& e) noexcept { return e.ratios; }
    template <typename E> static auto& addPhases (E& e) noexcept { return e.phases; }
    template <typename E> static auto& addDriftSaws (E& e) noexcept { return e.driftSaws; }
    template <typename E> static auto& addShimmerPhase (E& e) noexcept { return e.shimmerPhase; }
    template <typename E> static auto& addShaped (E& e) noexcept { return e.shaped; }
    template <typename E> static auto& addWeights (E& e) noexcept { return e.weights; }
    template <typename E> static auto& addMorphTarget (E& e) noexcept { return e.morphTarget; }
    template <typename E> static auto& addMorphCurrent (E& e) noexcept { return e.morphCurrent; }
    template <typename E> static auto& addFrequency (E& e) noexcept { return e.frequency; }
    template <typename E> static auto& addSnap (E& e) noexcept { return e.snapMorph; }

    // The granular engine (a voice's, or one of its own).
    template <typename V> static auto& granular (V& v) noexcept { return v.granular; }
    template <typename E> static auto& grGrains (E& e) noexcept { return e.grains; }
    template <typename E> static auto& grLiveMask (E& e) noexcept { return e.liveMask; }
    template <typename E> static auto& grFreq (E& e) noexcept { return e.freq; }
    template <typename E> static auto& grSpawnRate (E& e) noexcept { return e.spawnRate; }
    template <typename E> static auto& grSpawnAccum (E& e) noexcept { return e.spawnAccum; }
    template <typename E> static auto& grPitchPhase (E& e) noexcept { return e.pitchPhase; }
    template <typename E> static auto& grSpawning (E& e) noexcept { return e.spawning; }
    template <typename E> static auto& grSources (E& e) noexcept { return e.sources; }
    template <typename E> static auto& grPeakGain (E& e) noexcept { return e.peakGain; }
    template <typename E> static auto& grStream (E& e) noexcept { return e.rngState; }
    static float grValue (const GranularEngine& e, const GranularEngine::Grain& g) noexcept { return e.grainValue (g); }

    // The string's loop state.
    template <typename E> static auto& ksCapped (E& e) noexcept { return e.capped; }
    template <typename E> static auto& ksApMix (E& e) noexcept { return e.apMix; }
    template <typename E> static auto& ksLoopGain (E& e) noexcept { return e.loopGain; }
    template <typename E> static auto& ksLp (E& e) noexcept { return e.lp; }
    template <typename E> static auto& ksLpUsed (E& e) noexcept { return e.lpUsed; }
    template <typename E> static auto& ksDelay (E& e) noexcept { return e.delay; }
    template <typename E> static auto& ksWriteIndex (E& e) noexcept { return e.writeIndex; }
    template <typename E> static auto& ksTailLen (E& e) noexcept { return e.tailLen; }
    template <typename E> static auto& ksTailCount (E& e) noexcept { return e.tailCount; }
    template <typename E> static auto& ksDispersion (E& e) noexcept { return e.dispY1; }
    static void ksShapeBurst (float* burst, int length, std::uint64_t& stream, int excite, float harmonics) noexcept
    {
        KarplusStrongEngine::shapeBurst (burst, length, stream, excite, harmonics);
    }
    static void ksSetFirstHarmonic (float* burst, int length) noexcept
    {
        KarplusStrongEngine::setFirstHarmonic (burst, length);
    }

    // The modal engine's modes.
    template <typename E> static auto& modalModeCount (E& e) noexcept { return e.modeCount; }
    template <typename E> static auto& modalB1 (E& e) noexcept { return e.modeB1; }
    template <typename E> static auto& modalA2 (E& e) noexcept { return e.modeA2; }
    template <typename E> static auto& modalIn (E& e) noexcept { return e.modeIn; }
    template <typename E> static auto& modalY1 (E& e) noexcept { return e.modeY1; }
    template <typename E> static auto& modalY2 (E& e) noexcept { return e.modeY2; }
    template <typename E> static auto& modalGain (E& e) noexcept { return e.modeGain; }
    template <typename E> static auto& modalOutNorm (E& e) noexcept { return e.outNorm; }
    template <typename E> static auto& modalDcX1 (E& e) noexcept { return e.dcX1; }
    template <typename E> static auto& modalDcY1 (E& e) noexcept { return e.dcY1; }
    static float modalExcitation (ModalEngine& e) noexcept { return e.nextExcitation(); }
    static float modalRunModes (ModalEngine& e, float excitation) noexcept { return e.runModes (excitation); }
    static void modalRebuild (ModalEngine& e) noexcept { e.rebuild(); }
};

// A part's parameter values at the layout's defaults, with a cache bound to them as the processor
// binds it (patch and host-global IDs; host-only IDs unbound).
class Patch
{
public:
    Patch();

    void set (const char* id, float value);
    float get (const char* id) const;
    // Leaves the ID's cache slot unbound.
    void unbind (const char* id);

    const ParameterCache& cache() const noexcept { return boundCache; }

    // The fixture sound: Subtractive, oscillator 1 a single saw at full level, oscillator 2,
    // sub and noise silent, no drift, pitch envelope, LFO or matrix route, filters wide open.
    void useSubtractiveFixture();

private:
    std::unique_ptr<std::atomic<float>[]> values;
    ParameterCache boundCache {};
};

// A prepared voice with its own patch (the subtractive fixture) read once.
struct Rig
{
    explicit Rig (double sampleRate = 48000.0, int voiceIndex = 0);

    // Reads the patch into the voice, as the part setup does every block.
    void refresh();

    // One modulation route: slot 1..8, source and destination choice values, amount.
    void route (int slot, int source, int destination, float amount);

    Patch patch;
    std::unique_ptr<SynthVoice> voice;
};

// Radix-2 FFT in place; size a power of two.
void fft (std::vector<std::complex<double>>& data);

// Frequency of the strongest bin of a Hann-windowed signal, refined by a parabola through the
// log magnitudes around the peak. The FFT size is the next power of two at or above the length.
double peakFrequency (const std::vector<float>& signal, double sampleRate, int minimumSize);

// The same refinement for the strongest bin within `span` (a fraction) of `near`.
double peakNear (const std::vector<float>& signal, double sampleRate, double near, double span, size_t minimumSize);

// Renders a prepared voice through renderPhase1 in windows of `window` samples, appending
// preFilterA of each window to out.
void renderPreFilter (SynthVoice& voice, int totalSamples, int window, std::vector<float>& out);
} // namespace VoiceTest
