#pragma once

#include "CQ7Limits.h"
#include "dsp/voice/AdditiveEngine.h"
#include "dsp/voice/CQ7CoefTrack.h"
#include "dsp/voice/CQ7Engine.h"
#include "dsp/voice/CQ7EngineLevels.h"
#include "dsp/voice/Drive.h"
#include "dsp/voice/EnvelopeADSR.h"
#include "dsp/voice/FMVoice.h"
#include "dsp/voice/GranularEngine.h"
#include "dsp/voice/KarplusStrongEngine.h"
#include "dsp/voice/LadderFilter.h"
#include "dsp/voice/ModMatrix.h"
#include "dsp/voice/ModalEngine.h"
#include "dsp/voice/SubNoiseSource.h"
#include "dsp/voice/SubtractiveEngine.h"
#include "dsp/voice/WavetableEngine.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

struct ParameterCache;
struct ParamIntake;

namespace VoiceTest
{
struct Access;
}

// One voice of a part: notes, glide, envelopes, LFOs, the modulation matrix, the seven engines,
// four filters and two drives, and the per-chunk buffers through which the part's chunk pipeline
// passes samples between stages. A plain class: everything lives inside it, sized at prepare, and
// nothing is allocated while audio runs.
//
// Engines: each sound source is a class with the same calls (CQ7Engine.h); withEngine is the one
// place that picks the engine a chunk plays, forEachEngine reaches them all. The sub oscillator
// and noise (SubNoiseSource) belong to the voice, since every engine can add them.
//
// Public members are the part pipeline's interface: the chunk buffers and their markers, the FM
// range, the filters, drives and their coefficient records, the envelopes, the controllers and
// the rest test.
//
// Files: SynthVoice.cpp (construction, prepare, reset, oversampling), SynthVoice_Params.cpp (block
// intake), SynthVoice_Notes.cpp (notes, glide, pedals), SynthVoice_Control.cpp (control path),
// SynthVoice_Render.cpp (the control chunk), SynthVoice_Engines.cpp (the engine of a chunk, FM
// ranges, the sub and noise of the other engines).
class SynthVoice
{
public:
    static constexpr int kBufferSize = CQ7Limits::kMaxChunkSamples;
    static constexpr int kMaxHeldNotes = 16;
    static constexpr int kLfoSteps = CQ7Limits::kLfoSteps;

    // Engine choice values.
    enum Engine : std::int32_t
    {
        subtractive = 0,
        fmEngine = 1,
        karplusStrong = 2,
        granularEngine = 3,
        additiveEngine = 4,
        modalEngine = 5,
        wavetableEngine = 6
    };

    // What the engine core does with the FM range of the chunk.
    enum FmBatchState : std::uint8_t
    {
        fmNone = 0,    // no FM output in this window
        fmWhole = 1,   // the range covers the whole window: queue it for the batch
        fmPartial = 2, // a partial range: render it alone
        fmQueued = 3   // queued; finished after the batch
    };

    // LFO shapes in choice order.
    enum LfoShape : std::int32_t
    {
        sine = 0,
        triangle,
        square,
        sampleHold,
        rampUp,
        rampDown,
        exponential,
        step
    };

    struct Lfo
    {
        double sampleRate = 48000.0;
        double phase = 0.0; // cycles, 0 <= phase < 1
        float rateHz = 4.0f;
        float heldValue = 0.0f; // sample and hold, -1..1
        std::int32_t shape = sine;
        float skew = 0.5f;
        float steps[kLfoSteps] = { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -0.5f, 0.0f, 0.5f };
        std::uint64_t seed = 1;
    };

    // The chunk's control values, as runControl leaves them.
    struct ControlTick
    {
        float filterEnv = 0.0f; // filter envelope level after the chunk
        float env3 = 0.0f;      // envelope 3 level after the chunk
        float lastAmp = 0.0f;   // last amp envelope sample of the chunk, 0 when empty
    };

    // The held-note stack of one voice: oldest first, at most 16 keys, no allocation.
    struct HeldNotes
    {
        std::int32_t keys[kMaxHeldNotes] {};
        int count = 0;

        bool empty() const noexcept { return count == 0; }
        int size() const noexcept { return count; }
        std::int32_t back() const noexcept { return keys[count - 1]; }
        void clear() noexcept { count = 0; }
        // Appends; a full stack drops its oldest key first.
        void push (std::int32_t key) noexcept;
        // Removes the first occurrence; false when the key is not held.
        bool removeFirst (std::int32_t key) noexcept;
    };

    SynthVoice();
    SynthVoice (const SynthVoice&) = delete;
    SynthVoice& operator= (const SynthVoice&) = delete;

    // --- Preparation and intake (SynthVoice.cpp, SynthVoice_Params.cpp)

    // Every rate-dependent member, the heap buffers of the string engine and the random streams
    // of this slot; ends in reset(). Not on the audio thread.
    void prepare (double newSampleRate, int newVoiceIndex);

    // Clears every running state (phases, envelopes, filters, drives, engines, pedals, held notes)
    // and reseeds the streams; parameters, rate and seed base stay.
    void reset() noexcept;

    // The part's oversampling factor (1, 2 or 4) for FM, filters and drives.
    void setOversampleFactor (int factor) noexcept;

    // Copies all the part's parameter values into the voice: its own and every engine's.
    void updateFromParameters (const ParameterCache& parameters) noexcept;
    // Once per block: reads the voice's own values and the engine it plays (every engine with
    // allEngines) again, each only when the part's values moved since the voice last read them.
    // Needs the part's change stamp (watchStamps); without it this is updateFromParameters.
    void takeParameters (const ParameterCache& parameters, bool allEngines) noexcept;
    // The same with the engine the values choose (enginePlayed), read once for all the part's voices.
    void takeParameters (const ParameterCache& parameters, bool allEngines, int played) noexcept;
    // The engine index the part's values choose: CQ7EngineLevels::postIndex of the engine value.
    static int enginePlayed (const ParameterCache& parameters) noexcept;
    // Where the part counts its value changes (null: no count, every intake reads everything).
    void watchStamps (const std::uint32_t* partStamp) noexcept;
    // The same for an idle voice, taken only when its next note starts: the intake overwrites
    // what it reads, so one intake at the note gives what an intake every block would have.
    void deferParameters (const ParameterCache& parameters) noexcept { deferredCache = &parameters; }
    bool hasDeferredParameters() const noexcept { return deferredCache != nullptr; }

    // --- Notes (SynthVoice_Notes.cpp)

    static float noteFrequency (int note) noexcept;

    void noteOn (int note, float velocity, bool legato) noexcept;
    void noteOff (int note) noexcept;
    void setSustainPedal (bool down) noexcept;
    void setSostenutoPedal (bool down) noexcept;
    // Envelopes to release and the engines' excitations stopped.
    void releaseVoice() noexcept;
    // Keys, pedal holds and rest cleared, then released as by releaseVoice: the slot is free to
    // take a new note at once.
    void hardRelease() noexcept;
    // All sound off: keys and sustain cleared, the three envelopes silent at once, FM operators
    // and engine excitations released; the wavetable morph keeps its envelope.
    void allSoundOff() noexcept;
    // The amp envelope fades out in `seconds` whatever the times say (voice budget).
    void forceFade (float seconds) noexcept
    {
        ampEnv.forceFade (seconds);
        releaseForced = true;
    }
    bool isIdle() const noexcept { return ampEnv.stage == EnvelopeADSR::idle; }
    // Playing and not being faded out for the voice budget.
    bool isSounding() const noexcept { return ! isIdle() && ! ampEnv.forcedFade; }

    // Controllers: bend in semitones, pressure, wheel and timbre 0..1 (clamped).
    void setPitchBend (float semitones) noexcept { pitchBend = semitones; }
    void setAftertouch (float value) noexcept;
    void setModWheel (float value) noexcept;
    void setTimbre (float value) noexcept;
    // Bend, wheel, pressure and both pedals back to rest.
    void resetControllers() noexcept;
    // An MPE member channel's reset: bend and pressure only.
    void resetMemberControllers() noexcept;

    // Tempo-synced LFO rates of the block (0: the LFO's own rate); set before the intake.
    void setLfoRateOverrides (float lfo1Hz, float lfo2Hz) noexcept;
    // Part-wide oscillator drift and drive type of the block; set after the intake.
    void setDriftAndDriveType (float drift, int driveType) noexcept;
    // A resting voice that renders nothing still moves its envelopes and LFOs by n samples.
    void advanceControlOnly (int n) noexcept;
    bool hasParameters() const noexcept { return cache != nullptr; }

    // After a sound switch: restarts the keys a clearly sounding voice holds, else stays reset.
    void restartForNewSound (float velocity) noexcept;
    // The engine has nothing left to sound, so the part may put the voice to rest.
    bool sourceExhausted() const noexcept;

    // --- Control path (SynthVoice_Control.cpp)

    // Advances envelopes, LFOs, glide, pitch envelope and velocity by up to n (<= 256) samples;
    // returns the samples done (fewer when the amp envelope ended).
    int runControl (int n, float* ampOut, ControlTick& tick) noexcept;

    // Renders this voice's share of a window of n samples as control chunks.
    void renderPhase1 (int n) noexcept;

    // Whether renderPhase1 would take the next n samples as one control chunk: the part may then
    // run that chunk's control for many voices side by side (ControlLanes) before renderPhase1.
    bool wholeChunkNext() const noexcept;

    // The value of an LFO at its current phase.
    static float lfoValue (const Lfo& lfo) noexcept;

    // --- FM ranges (SynthVoice_Engines.cpp)

    // Renders the queued FM samples [begin, end) one by one into fmOutBuf, then finishes them.
    void fmRunScalar (int begin, int end) noexcept;
    // fmOutBuf [begin, end) into preFilterA: the FM finishing stage, the engine's output factor,
    // the sub oscillator and the noise.
    void fmFinishRange (int begin, int end) noexcept;

    // --- The part pipeline's view of the voice

    double sampleRate = 48000.0;
    EnvelopeADSR filterEnv;
    EnvelopeADSR ampEnv;
    EnvelopeADSR env3;
    LadderFilter filter1L; // filter 1 of the main (mono or mid) signal
    LadderFilter filter2L; // filter 2 of the main signal
    LadderFilter filter1R; // filter 1 of the side signal (spread subtractive unison)
    LadderFilter filter2R; // filter 2 of the side signal
    Drive drive1;          // side path, or mid - side when both drives run on a stereo pair
    Drive drive2;          // main path: the mono or mid signal, or mid + side
    std::int32_t driveChannelMode = 0;
    float secondChannelOut = 0.0f;
    // The FM engine stays in view: the part's FM batch renders it, and its operators' envelopes
    // can be observed.
    FMVoice fm;
    std::int32_t currentNote = 60;
    HeldNotes heldNotes;
    float pitchBend = 0.0f;
    float envFollow = 0.0f; // the part's level follower, written by the pool every window
    float lfoRateOverride = 0.0f, lfo2RateOverride = 0.0f;
    float outputPeak = 0.0f;
    float outputPeakDecay = 0.9996f;
    const ParameterCache* cache = nullptr;
    const ParameterCache* deferredCache = nullptr;
    bool resting = false;
    bool singleSampleNext = true;
    // Which of coefTrack2L, 1R and 2R (bits 0, 1, 2) were recorded since their last clear: the others
    // still hold no segment, and the window's start leaves their lines alone.
    std::uint8_t recordedTracks = 0;
    CQ7Kern::CoefTrack coefTrack1L, coefTrack2L, coefTrack1R, coefTrack2R;

    // Chunk buffers, indexed by the sample position inside the current window.
    float ampGainBuf[kBufferSize] {};
    float preFilterA[kBufferSize] {};
    float preFilterB[kBufferSize] {};
    // Filter stages of the part's chunk pipeline: filter-1 outputs (the routing combine writes its
    // result back here), filter-2 inputs and outputs; channel A mid, channel B side.
    float filter1OutA[kBufferSize] {};
    float filter1OutB[kBufferSize] {};
    float filter2InA[kBufferSize] {};
    float filter2InB[kBufferSize] {};
    float filter2OutA[kBufferSize] {};
    float filter2OutB[kBufferSize] {};
    // Bits 0-1 routing, 2 filter 2 off (first sample), 3 side present, 4 pan active, 5 chunk start.
    std::uint8_t routeFlags[kBufferSize] {};
    std::uint8_t filter2Marks[kBufferSize] {};
    std::uint8_t side1Marks[kBufferSize] {};
    std::uint8_t side2Marks[kBufferSize] {};
    std::uint8_t windowSummary[4] {};
    float fmOutBuf[kBufferSize] {};
    float volumeBuf[kBufferSize] {};
    float panLBuf[kBufferSize] {};
    float panRBuf[kBufferSize] {};
    // One value per chunk, at the chunk's start position.
    float chunkFold[kBufferSize] {};
    float chunkDrive[kBufferSize] {};
    float chunkTrim[kBufferSize] {};
    std::int16_t chunkLen[kBufferSize] {};

    std::int32_t chunkLength = 0;
    std::uint8_t fmBatchState = fmNone;
    std::int32_t fmRangeBegin = 0, fmRangeEnd = 0;
    bool fmSubNoise = false; // a chunk of the FM range has sub oscillator or noise levels

    // The subtractive engine, for the part's oscillator batch.
    SubtractiveEngine& subtractiveEngine() noexcept { return oscSection; }

private:
    friend struct VoiceTest::Access;
    friend class ControlLanes;

    // Control values at the end of the previous chunk: the ramps start here.
    using ChunkState = CQ7Engine::ChunkValues;

    // A memo of one exp2 or log2 result: recomputed only when its key changes bit for bit.
    struct PitchMemo
    {
        float key = 0.0f;
        float value = 0.0f;
        bool valid = false;
    };

    enum PitchMemoSlot
    {
        memoOsc1 = 0,
        memoOsc2,
        memoKeyTrack,
        memoFilter1,
        memoFilter2,
        memoCount
    };

    // What the LFOs move in a chunk besides the matrix.
    struct LfoMods
    {
        float pitchCents = 0.0f; // oscillator 1 only
        float cutoff = 0.0f;
        float pulseWidth = 0.0f;
    };

    // The filter set-up of a chunk.
    struct FilterRoute
    {
        int routing = 0;
        bool filter2On = false;
    };

    // The route and the cutoff, resonance and resonance scale of filters 1 and 2 for a chunk.
    struct FilterTargets
    {
        FilterRoute route;
        float cutoff1 = 0.0f, reso1 = 0.0f, scale1 = 1.0f;
        float cutoff2 = 0.0f, reso2 = 0.0f, scale2 = 1.0f;
        // The cutoff values made ahead for filters 1 and 2, where the part made them in lanes.
        LadderFilter::CutoffCoefs made1, made2;
    };

    // The one place that maps an engine choice to its engine: any value outside 1..6 plays the
    // subtractive one. Returns what call returns.
    template <typename Self, typename Call> static decltype (auto) withEngine (Self& self, int engine, Call&& call)
    {
        switch (engine)
        {
            case fmEngine:
                return call (self.fm);
            case karplusStrong:
                return call (self.karplus);
            case granularEngine:
                return call (self.granular);
            case additiveEngine:
                return call (self.additive);
            case modalEngine:
                return call (self.modal);
            case wavetableEngine:
                return call (self.wavetable);
            default:
                return call (self.oscSection);
        }
    }

    // Every engine once, in choice order.
    template <typename Call> void forEachEngine (Call&& call)
    {
        for (int engine = 0; engine < CQ7EngineLevels::kEngines; ++engine)
            withEngine (*this, engine, call);
    }

    CQ7Engine::Streams streams() const noexcept { return { baseSeed, voiceIndex }; }
    void seedStreams() noexcept;
    void clearFilterAndDriveStates() noexcept;
    void startLfo (Lfo& lfo, int note, int keyIndex) noexcept;

    // The intake's halves: the voice's own values with the sub and noise, and one engine's.
    void readOwnParameters (const ParamIntake& in) noexcept;
    void readEngineParameters (const ParamIntake& in, int engine) noexcept;
    // The engine a chunk plays reads its values if they moved since it last did.
    void takeEngineParameters (int engine) noexcept;
    // Every value is read again at the next intake.
    void forgetParameterStamps() noexcept;

    // The parts of runControl after the envelopes: the LFO phases over count samples, then glide,
    // pitch envelope and velocity, writing ampOut[i] = amp[i] x the velocity gain (amp may be ampOut).
    void advanceLfos (int count) noexcept;
    void finishControl (int count, const float* amp, float* ampOut) noexcept;

    // --- The control chunk (SynthVoice_Render.cpp)

    // One control chunk of up to n samples at buffer position start; returns the samples done.
    int renderChunk (int n, int start) noexcept;
    LfoMods modulate (const ParamIntake& live, const ControlTick& tick) noexcept;
    ChunkState chunkValues (const ParamIntake& live, const LfoMods& lfo) noexcept;
    FilterTargets filterTargets (const ParamIntake& live, float fenv, float cutMod) noexcept;
    // Ramps the filters to their targets and records their coefficients for the filter batch.
    FilterRoute setFilterTargets (const FilterTargets& targets, bool sideRuns, int start, int done) noexcept;
    void writeChunkMarkers (const ParamIntake& live, const FilterRoute& route, bool panActive, int engine, int start,
                            int done) noexcept;
    // The side samples the engine marked in side1Marks: side bit, and filter 2's side mark.
    void markSide (int start, int done, bool filter2On) noexcept;
    // exp2 (key), remembered in the slot while the key holds bit for bit.
    float pitchRatio (PitchMemoSlot slot, float key) noexcept
    {
        PitchMemo& m = pitchRatioMemo[slot];
        if (! m.valid || std::memcmp (&m.key, &key, sizeof (float)) != 0)
        {
            m.key = key;
            m.value = std::exp2 (key);
            m.valid = true;
        }
        return m.value;
    }
    // The key tracking of the current pitch in semitones above A2, remembered while it holds.
    float keyTrackSemitones() noexcept;

    // --- The engine of a chunk (SynthVoice_Engines.cpp)

    // Renders the chunk with the engine chosen; returns the side samples it made.
    int renderEngine (int engine, const CQ7Engine::Chunk& chunk) noexcept;
    // How each kind of engine's output reaches the first filter channel: raw samples get the
    // engine's output factor, the sub oscillator and the noise here; the subtractive engine writes
    // its channels itself; FM queues its chunk.
    template <typename RawEngine>
    int renderWith (RawEngine& engine, int choice, const CQ7Engine::Chunk& chunk) noexcept;
    int renderWith (SubtractiveEngine& engine, int choice, const CQ7Engine::Chunk& chunk) noexcept;
    int renderWith (FMVoice& engine, int choice, const CQ7Engine::Chunk& chunk) noexcept;
    // Opens the FM range at an FM chunk; an engine that is not FM left inside this window: the
    // pending FM range renders now.
    void followFmRange (bool isFm, int start) noexcept;
    // The sub oscillator and breath noise as the voice adds them to an engine's output (FM's
    // range adds them through subNoise itself, with the series sine).
    float subSample (float freq) noexcept { return subNoise.sub (freq); }
    float breathNoise (float signal) noexcept { return subNoise.breath (signal); }

    // --- State

    Lfo lfo1, lfo2;
    SubtractiveEngine oscSection; // the subtractive engine
    SubNoiseSource subNoise;
    KarplusStrongEngine karplus;
    GranularEngine granular;
    AdditiveEngine additive;
    ModalEngine modal;
    WavetableEngine wavetable;
    ModMatrix matrix;
    const std::atomic<float>* velCurveSource = nullptr;
    std::uint64_t randomSeed = 1;
    float randomValue = 0.0f;
    float currentFreq = 0.0f;
    PitchMemo pitchRatioMemo[memoCount];
    float targetFreq = 0.0f;
    float glideCoef = 1.0f;
    std::uint64_t baseSeed = 0;
    std::int32_t voiceIndex = 0;
    float velocityTarget = 1.0f;
    float velocitySmoothed = 1.0f;
    float velocitySmoothCoef = 1.0f;
    float modWheel = 0.0f;
    float aftertouch = 0.0f;
    bool sostenutoHeld = false;
    float timbre = 0.5f;
    bool sustainDown = false;
    bool releasePending = false;
    float pitchEnvValue = 0.0f;
    float pitchEnvCoef = 0.999f;
    float pitchEnvAmount = 0.0f;
    ChunkState chunkState;
    bool panWasZero = true, filter2Live = false, filter1RLive = false, filter2RLive = false;
    bool fastPitchEnv = false;
    float driveAmount = 0.0f;
    // The control of the next chunk as ControlLanes ran it, taken by that chunk.
    bool controlPrepared = false;
    std::int32_t preparedCount = 0;
    ControlTick preparedTick;
    // That chunk's end values, matrix sums and filter targets as the part ran them in lanes
    // (ControlLanes::runValues).
    bool valuesPrepared = false;
    ChunkState preparedNow;
    FilterTargets preparedTargets;
    // The part's change stamp, and the stamps at which the voice last read its own values and
    // each engine's (0: never).
    const std::uint32_t* partStamp = nullptr;
    std::uint32_t ownStamp = 0;
    std::uint32_t engineStamps[CQ7EngineLevels::kEngines] {};
    // A budget fade replaced the amp envelope's release: the intake after the fade ended restores it.
    bool releaseForced = false;
    // Sub and noise levels of the queued FM range, for finishing it.
    float subLevelBuf[kBufferSize] {};
    float noiseLevelBuf[kBufferSize] {};
};
