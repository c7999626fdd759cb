#pragma once

#include "dsp/voice/CQ7BatchLink.h"
#include "dsp/voice/CQ7Engine.h"
#include "dsp/voice/DcStage.h"
#include "dsp/voice/Oscillator.h"
#include "dsp/voice/SubtractiveBatch.h"

#include <cstdint>

class SubNoiseSource;
struct ParamIntake;

namespace VoiceTest
{
struct Access;
}

// The subtractive engine: oscillators 1 and 2 with their unison, sync and ring modulation, the
// sub oscillator and noise mixed in, and the DC stage that keeps asymmetric waves, ring products
// and sync resets from pushing the filters. While the unison is spread it also makes a side
// signal for the voice's second filter channel.
class SubtractiveEngine
{
public:
    void prepare (double rate) noexcept;
    void reset() noexcept;
    void seed (const CQ7Engine::Streams& streams) noexcept;
    void readParams (const ParamIntake& in) noexcept;

    // While batch is set, a chunk of n samples from the window's start that the batch can take
    // (two plain saw or square oscillators, nothing else to mix) is queued there, its output
    // written when the batch runs; null renders every chunk at once. Anything that changes the
    // engine first has a queued chunk rendered.
    void deferInto (SubtractiveBatch* batch, int n) noexcept
    {
        deferBatch = batch;
        deferLength = n;
    }
    bool queued() const noexcept { return queuedIn != nullptr; }
    // A fresh note takes the key's start phases and streams; with phase reset on, every start
    // is at the fixed phases.
    void noteStart (int key, float freq, bool fresh) noexcept;
    void release (CQ7Engine::Stop) noexcept {}
    bool isExhausted() const noexcept { return false; }

    // Renders the chunk into out, at the level the first filter channel takes, and, while the
    // unison is spread, the side signal into sideOut wherever it is not 0, setting sideMarks to 1
    // there (elsewhere both stay as they were). Returns the side samples.
    int render (const CQ7Engine::Chunk& chunk, SubNoiseSource& subNoise, float* out, float* sideOut,
                std::uint8_t* sideMarks) noexcept;

    // A spread unison: the voice runs its side filters.
    bool makesSide() const noexcept { return unisonWidthRaw > 0.0f; }

    // The part's oscillator drift.
    void setDrift (float amount) noexcept
    {
        settle();
        osc1.driftAmount = osc2.driftAmount = amount;
    }

private:
    friend struct VoiceTest::Access;
    friend class SubtractiveBatch;

    Oscillator& oscillator (int index) noexcept { return index == 0 ? osc1 : osc2; }
    // Whether the batch can take this chunk, and the job if so.
    bool batchJob (const CQ7Engine::Chunk& chunk, float* out, SubtractiveBatch::Job& job) noexcept;
    // Renders a queued chunk now, and takes back the oscillators' state from a batch that keeps it
    // (between chunks the batch's lanes hold it and the oscillators' own copy is stale). Every
    // member that reads or changes the oscillators settles first.
    void settle() noexcept
    {
        if (queuedIn != nullptr)
            queuedIn->run();
        if (keeper.batch != nullptr)
            keeper.batch->release (*this);
    }

    Oscillator osc1, osc2;
    float unisonWidthRaw = 0.0f;
    bool oscSyncOn = false;
    bool phaseResetOn = false;
    DcStage dc;
    SubtractiveBatch* deferBatch = nullptr;
    SubtractiveBatch* queuedIn = nullptr;
    int deferLength = 0;
    // The batch keeping the oscillators' state, the job it keeps them at and whether each is a
    // pulse.
    struct Keeper : CQ7BatchLink<SubtractiveBatch>
    {
        std::int32_t job = 0;
        bool pulse[2] {};
    };
    Keeper keeper;
};
