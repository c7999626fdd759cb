#pragma once

#include "FxUnitRig.h"
#include "PartRunRig.h"

#include "engine/CQ7FxChain.h"

#include <array>
#include <limits>

// A part's effect chain driven by hand: units put into slots directly and the block's effect
// flags filled as the engine's part setup fills them, without patch writes or the slot lifecycle.
namespace FxChainRig
{
using BlockFxFlags = SynthEngine::BlockFxFlags;

// A unit with a phase that moves with every processed sample: its output is the input times
// gain + depth x phase. Counts what the chain does to it.
struct StubUnit final : FxUnit
{
    explicit StubUnit (FxKind k = FxKind::Modulation, float hold = 0.25f) : fixedKind ((int) k), hold (hold) {}

    int kind() const override { return fixedKind; }
    void prepare (double, int) override {}
    bool isActive() const override { return active; }
    void resetModulationPhase() override
    {
        phase = 0.0f;
        ++phaseRestarts;
    }
    float silenceHoldSeconds() const override { return hold; }
    float hiddenTailLevel() const override { return tail; }
    bool restingForSleep() const override { return resting; }
    void enterSleep() override { ++sleeps; }
    void resetUnit() override
    {
        phase = 0.0f;
        ++resets;
    }
    void applyParams (const CQ7Fx::SlotReader&, double, double) override { ++applies; }
    Stereo processSample (float left, float right) override { return step (left, right); }
    void processSteady (float* left, float* right, int n) override
    {
        ++steadyCalls;
        for (int i = 0; i < n; ++i)
        {
            const auto out = step (left[i], right[i]);
            left[i] = out.left;
            right[i] = out.right;
        }
    }

    Stereo step (float left, float right)
    {
        ++processed;
        phase += 0.0137f;
        if (phase >= 1.0f)
            phase -= 1.0f;
        const float g = gain + depth * phase;
        if (processed == nanAt)
            return { std::numeric_limits<float>::quiet_NaN(), right * g };
        return { left * g, right * g };
    }

    int fixedKind;
    float hold;
    bool active = true;
    float tail = 0.0f;
    bool resting = true;
    float gain = 0.5f;
    float depth = 0.25f;
    float phase = 0.0f;
    long processed = 0;
    long nanAt = -1;
    int phaseRestarts = 0, sleeps = 0, resets = 0, applies = 0, steadyCalls = 0;
};

struct Chain
{
    PartRunRig::Rig rig;
    SynthPart& part = rig.part (0);
    BlockFxFlags fx;
    std::uint64_t block = 0;
    double rate = 48000.0;
    std::array<FxUnit*, CQ7Limits::kFxSlots> units {};
    std::array<FxTest::Values, CQ7Limits::kFxSlots> values {};
    std::array<bool, CQ7Limits::kFxSlots> on { true, true, true, true, true, true, true, true };

    Chain() { SynthEngine::resetLiveFxState (part); }

    void put (int slot, FxUnit* unit)
    {
        units[(size_t) slot] = unit;
        if (unit != nullptr)
            values[(size_t) slot] = FxTest::defaults ((FxKind) unit->kind());
    }

    // The start of a block as the part setup does it. `gap`: blocks passed without this part.
    void begin (bool gap = false)
    {
        fx = BlockFxFlags {};
        for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
        {
            fx.slotOn[s] = on[(size_t) s];
            if (part.fxOnRamp[s] < 0.0f)
                part.fxOnRamp[s] = fx.slotOn[s] ? 1.0f : 0.0f;
        }
        fx.rampStep = 1.0f / std::max (1.0f, 0.01f * (float) rate);
        float hold = -1.0f;
        for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
        {
            auto* unit = units[(size_t) s];
            fx.units[s] = unit;
            if (unit == nullptr)
                continue;
            FxTest::handOver (*unit, values[(size_t) s], rate);
            fx.hasUnits = true;
            hold = std::max (hold, unit->silenceHoldSeconds());
        }
        if (gap)
            ++block;
        part.startFxSwaps (fx.units, block++);
        fx.holdSamples = hold < 0.0f ? -1 : (std::int64_t) std::ceil (std::max (1.0, rate) * (double) hold);
        bool steady = true;
        for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
        {
            const bool rampDone = fx.slotOn[s] ? part.fxOnRamp[s] >= 1.0f : part.fxOnRamp[s] <= 0.0f;
            steady = steady && part.fxSwapLevel[s] >= 1.0f && (fx.units[s] == nullptr || rampDone);
        }
        fx.steady = steady;
        fx.parkLevel = CQ7FxChain::parkLevel (fx, 1.0f, 1.0f, 1.0f);
    }

    void perSample (float* left, float* right, int n)
    {
        for (int i = 0; i < n; ++i)
            CQ7FxChain::applyMasterFx (part, left[i], right[i], fx);
    }

    // As the engine's chunks call it: `chunk` samples at a time.
    void stretch (float* left, float* right, int n, int chunk)
    {
        for (int o = 0; o < n; o += chunk)
            CQ7FxChain::processStretch (part, fx, left + o, right + o, std::min (chunk, n - o));
    }

    // One sample, returned.
    FxUnit::Stereo sample (float left, float right)
    {
        CQ7FxChain::applyMasterFx (part, left, right, fx);
        return { left, right };
    }

    // n samples of a constant, per sample, left channel kept.
    std::vector<float> constant (float x, int n)
    {
        std::vector<float> out;
        for (int i = 0; i < n; ++i)
            out.push_back (sample (x, x).left);
        return out;
    }

    // n silent samples through the stretch in chunks.
    void silence (long n, int chunk = 256)
    {
        std::vector<float> l ((size_t) chunk), r ((size_t) chunk);
        while (n > 0)
        {
            const int m = (int) std::min<long> (n, chunk);
            std::fill (l.begin(), l.end(), 0.0f);
            std::fill (r.begin(), r.end(), 0.0f);
            CQ7FxChain::processStretch (part, fx, l.data(), r.data(), m);
            n -= m;
        }
    }
};
} // namespace FxChainRig
