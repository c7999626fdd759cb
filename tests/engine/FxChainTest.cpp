/*
 * Drives one part's chain of effect slots through a test rig and checks which samples each unit
 * processes, what comes out, and when the chain goes to sleep. A test sets units, values and on
 * flags per slot, calls begin() to have the block take them up, then feeds samples singly or in
 * stretches; a change made after begin() waits for the next one. Ramps, swaps, quiet counters and
 * NaN flags live in chain.part and carry over from block to block. Stub units count their calls,
 * so a test can tell a unit that ran unheard from one that did not run. The long comparison near
 * the end holds the block form to the per-sample form bit for bit.
 */
#include "support/AllocationCounting.h"
#include "support/FxChainRig.h"

#include "dsp/fx/DelayFxUnit.h"
#include "dsp/fx/DistortionFxUnit.h"
#include "dsp/fx/EqFxUnit.h"
#include "dsp/fx/ModulationFxUnit.h"
#include "dsp/fx/ReverbFxUnit.h"
#include "engine/CQ7EngineStats.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
using FxChainRig::Chain;
using FxChainRig::StubUnit;
using FxTest::sameBits;

// Length in samples of the on/off ramp and also of a unit swap. The expected curves below are i /
// 480, so sample 240 sits halfway and sample 480 is the first at the far end.
constexpr int kRamp = 480; // 10 ms at 48 kHz

// The counters behind this and the next two helpers are static and shared by every chain in the
// process, so tests compare differences between two readings rather than totals. A park adds one
// per chain, however many units go to sleep with it.
std::int64_t sleeps()
{
    return CQ7EngineStats::fxSleepsForTests.load();
}
// Goes up by one when signal wakes the chain, but not when a sample under the wake threshold
// merely ends the park.
std::int64_t wakes()
{
    return CQ7EngineStats::fxParkDecisionsForTests.load();
}
// Counts units restarted by a wake, not wakes: a wake that finds one silent unit and one still
// ringing adds 1 here.
std::int64_t wakeResets()
{
    return CQ7EngineStats::fxParkResetsForTests.load();
}

// An EQ with both switches off: inactive.
void putInactiveEq (Chain& chain, int slot, EqFxUnit& eq)
{
    eq.prepare (48000.0, 512);
    // The chain keeps only the pointer, so the caller's unit has to outlive its use in the chain.
    chain.put (slot, &eq);
    FxTest::setPlain (chain.values[(size_t) slot], FxKind::EQ, 0, 0.0f);
    FxTest::setPlain (chain.values[(size_t) slot], FxKind::EQ, 5, 0.0f);
}

TEST (FxChain, ASlotSwitchedOffFadesOutLinearlyThenRestsAndSnapsWhenSwitchedOn)
{
    Chain chain;
    StubUnit unit;
    // With depth 0 the stub is a plain gain, 0.5 unless set, which makes the expected output
    // simple arithmetic.
    unit.depth = 0.0f;
    chain.put (0, &unit);
    chain.begin();
    EXPECT_EQ (chain.constant (1.0f, 256).back(), 0.5f);

    chain.on[0] = false;
    chain.begin();
    // A running ramp makes the block not steady, because the mix changes from sample to sample.
    EXPECT_FALSE (chain.fx.steady);
    // The wet share falls by 1/480 per sample: at i = 240 ramp is 0.5 and the output 1 - 0.5 * 0.5
    // = 0.75, and at i = 480 it is the dry 1.0. The unit must be reset on that last sample and no
    // earlier, since until then it is still audible.
    for (int i = 1; i <= kRamp; ++i)
    {
        const float out = chain.sample (1.0f, 1.0f).left;
        const float ramp = 1.0f - (float) i / (float) kRamp;
        ASSERT_NEAR (out, 1.0f - 0.5f * ramp, 1e-4f) << "sample " << i;
        ASSERT_EQ (unit.resets, i == kRamp ? 1 : 0) << "reset on the sample whose ramp reaches 0, sample " << i;
    }
    // Taken after the ramp has ended, so any later increase would mean that the resting slot still
    // calls its unit.
    const long processed = unit.processed;
    EXPECT_EQ (chain.constant (0.3f, 100).back(), 0.3f);
    EXPECT_EQ (unit.processed, processed) << "an off slot does not run its unit";
    EXPECT_TRUE (unit.fresh);

    // On again: the reset unit takes the slot's values at once, and the slot ramps in.
    chain.on[0] = true;
    // Changed while the slot is off. Because the unit is fresh from its reset, begin() copies the
    // value straight in; without that the slot would fade in while still gliding from the old
    // setting.
    chain.values[0][1] = 0.8f;
    chain.begin();
    EXPECT_EQ (unit.activeGlides, 0);
    EXPECT_EQ (unit.current[1], 0.8f);
    const auto ramp = chain.constant (1.0f, kRamp);
    for (int i = 1; i <= kRamp; ++i)
        ASSERT_NEAR (ramp[(size_t) i - 1], 1.0f - 0.5f * (float) i / (float) kRamp, 1e-4f) << "sample " << i;
    // Exact comparison: the ramp has to land on 1, not merely near it, or the slot would never
    // count as fully on.
    EXPECT_EQ (chain.part.fxOnRamp[0], 1.0f);
}

TEST (FxChain, AnInactiveEqIsNeverRun)
{
    FxTest::Noise noise;
    // Feeds 960 samples, twice the ramp length, so a switch or a swap begun just before is over by
    // the end. The right channel is the negated left, so mixed-up channels would show, and the
    // comparison is by bits because even a multiplication by a ramp could round.
    const auto run = [&] (Chain& chain, bool expectDry)
    {
        for (int i = 0; i < 2 * kRamp; ++i)
        {
            const float x = noise.next();
            const auto out = chain.sample (x, -x);
            if (expectDry)
            {
                ASSERT_TRUE (sameBits (out.left, x) && sameBits (out.right, -x)) << "sample " << i;
            }
        }
    };

    Chain chain;
    EqFxUnit eq;
    putInactiveEq (chain, 2, eq);
    // Values belong to the slot, not to the unit. Each swap further down therefore has to put back
    // the values that go with the unit it installs.
    const auto eqValues = chain.values[2];
    chain.begin();
    ASSERT_FALSE (eq.isActive());
    run (chain, true);
    EXPECT_FALSE (eq.ran) << "steady";

    chain.on[2] = false;
    chain.begin();
    run (chain, true);
    chain.on[2] = true;
    chain.begin();
    run (chain, true);
    EXPECT_FALSE (eq.ran) << "ramping off and on";

    // Swapped in for a stub and out again.
    StubUnit stub;
    stub.depth = 0.0f;
    chain.put (2, &stub);
    chain.begin();
    chain.begin();
    const auto stubValues = chain.values[2];
    chain.units[2] = &eq;
    chain.values[2] = eqValues;
    chain.begin();
    // The stub colours the signal during the crossfade, so dryness is not checked here, only that
    // the EQ stays untouched.
    run (chain, false);
    EXPECT_FALSE (eq.ran) << "swapped in";
    chain.units[2] = &stub;
    chain.values[2] = stubValues;
    chain.begin();
    run (chain, false);
    EXPECT_FALSE (eq.ran) << "swapped out";
    // Shows that the swaps did run audio through the slot; otherwise the checks on eq.ran would
    // pass on an idle chain.
    EXPECT_GT (stub.processed, 0);
}

TEST (FxChain, AKindChangeFadesTheOldUnitToDryThenDryToTheNewOne)
{
    Chain chain;
    StubUnit old;
    old.depth = 0.0f;
    StubUnit next;
    next.depth = 0.0f;
    next.gain = 2.0f;
    chain.put (0, &old);
    chain.begin();
    chain.constant (1.0f, 64);

    // The block where the kind changes has no unit for it yet: old to dry.
    chain.units[0] = nullptr;
    // With no successor the old unit becomes the outgoing one and fades against the dry signal, so
    // the slot does not cut off while it waits for the new unit.
    chain.begin();
    EXPECT_EQ (chain.part.fxOutgoing[0], &old);
    // The 480-sample fade is split over two blocks, 256 samples and then 224 of the next 256. The
    // second begin() must continue the swap and not restart it, or the curve would jump back to
    // 0.5 at sample 257.
    std::vector<float> out = chain.constant (1.0f, 256);
    chain.begin(); // the swap goes on across blocks
    const auto rest = chain.constant (1.0f, 256);
    out.insert (out.end(), rest.begin(), rest.end());
    for (int i = 1; i <= kRamp; ++i)
        ASSERT_NEAR (out[(size_t) i - 1], 0.5f + 0.5f * (float) i / (float) kRamp, 1e-4f) << "sample " << i;
    EXPECT_EQ (out.back(), 1.0f);
    const long oldProcessed = old.processed;

    // The new unit arrives: dry to new.
    chain.units[0] = &next;
    // The first fade is over, so begin() has nothing outgoing and starts a second swap at level 0.
    // With gain 2 the output climbs from dry 1 to 2, passing 1.5 at sample 240.
    chain.begin();
    EXPECT_EQ (chain.part.fxOutgoing[0], nullptr);
    EXPECT_EQ (chain.part.fxSwapLevel[0], 0.0f);
    const auto in = chain.constant (1.0f, kRamp + 10);
    for (int i = 1; i <= kRamp; ++i)
        ASSERT_NEAR (in[(size_t) i - 1], 1.0f + (float) i / (float) kRamp, 1e-4f) << "sample " << i;
    EXPECT_EQ (in.back(), 2.0f);
    EXPECT_EQ (old.processed, oldProcessed);
}

TEST (FxChain, AGapInProcessedBlocksTakesOverWithoutACrossfade)
{
    Chain chain;
    StubUnit first;
    first.depth = 0.0f;
    StubUnit second;
    second.depth = 0.0f;
    second.gain = 2.0f;
    chain.put (0, &first);
    chain.begin();
    chain.constant (1.0f, 64);
    chain.units[0] = &second;
    // The argument tells the chain that blocks were missed. There is then no continuous sound to
    // fade from, so the new unit stands at full level from the first sample, giving 2.0 at once.
    chain.begin (true);
    EXPECT_EQ (chain.part.fxSwapLevel[0], 1.0f);
    EXPECT_EQ (chain.part.fxOutgoing[0], nullptr);
    EXPECT_EQ (chain.sample (1.0f, 1.0f).left, 2.0f);
}

TEST (FxChain, ASwapInAnOffSlotPassesTheInputExactly)
{
    Chain chain;
    StubUnit first, second;
    chain.on[0] = false;
    chain.put (0, &first);
    chain.begin();
    chain.units[0] = &second;
    chain.begin();
    ASSERT_EQ (chain.part.fxSwapLevel[0], 0.0f);
    FxTest::Noise noise;
    // The swap level still runs its 480 samples in a slot that is off, though neither unit is
    // called and the input passes bit for bit. The 20 extra samples go past the end of the swap.
    for (int i = 0; i < kRamp + 20; ++i)
    {
        const float x = noise.next();
        const auto out = chain.sample (x, 0.5f * x);
        ASSERT_TRUE (sameBits (out.left, x) && sameBits (out.right, 0.5f * x)) << "sample " << i;
    }
    EXPECT_EQ (chain.part.fxSwapLevel[0], 1.0f);
    EXPECT_EQ (first.processed + second.processed, 0);
}

TEST (FxChain, ASecondSwapDropsTheEarlierOutgoingUnit)
{
    Chain chain;
    StubUnit a, b, c;
    chain.put (3, &a);
    chain.begin();
    chain.units[3] = &b;
    chain.begin();
    // Stops halfway through the swap from a to b, so that both units are in use when c arrives.
    chain.constant (0.5f, kRamp / 2);
    EXPECT_GT (a.processed, 0);

    chain.units[3] = &c;
    chain.begin();
    // A slot holds one outgoing unit at a time. The unit being faded in takes that place, the
    // older one is dropped at once, and the swap level starts again from 0.
    EXPECT_EQ (chain.part.fxOutgoing[3], &b);
    // The atomic copy has to name the same unit as the plain pointer as soon as the block has
    // begun.
    EXPECT_EQ (chain.part.fxOutgoingPublished[3].load(), &b);
    EXPECT_EQ (chain.part.fxSwapLevel[3], 0.0f);
    const long aProcessed = a.processed, bProcessed = b.processed;
    chain.constant (0.5f, kRamp);
    EXPECT_EQ (a.processed, aProcessed);
    // The outgoing unit keeps running for the whole crossfade, 480 samples, and the begin() after
    // that leaves the slot without one.
    EXPECT_EQ (b.processed - bProcessed, kRamp);
    chain.begin();
    EXPECT_EQ (chain.part.fxOutgoing[3], nullptr);
}

TEST (FxChain, ParkChecksFallOnTheirSamples)
{
    juce::ScopedNoDenormals noDenormals;
    struct Row
    {
        const char* name;
        float hold;
        bool activeFirst;  // a loud sample before the silence
        long quietOn;      // the silent sample on which the chain turns quiet (0: quiet from the start)
        long firstCheckOn; // the silent sample of the first park check
    };
    // Both rows follow one rule: the first check comes when the count of quiet samples reaches the
    // hold plus 32. From a reset that is 12000 + 32 = 12032. After a loud sample the chain needs
    // 108000 silent samples to turn quiet, and with that sample counted as the first, the count
    // reaches 108032 on sample 108000 + 108031 = 216031.
    const Row rows[] = {
        { "after a reset, 0.25 s", 0.25f, false, 0, 12032 },
        { "active, 2.25 s", 2.25f, true, 108000, 216031 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // The park has to fall on the same sample whatever the chunk length, even where that
        // sample lies inside a chunk.
        for (const int chunk : { 32, 256 })
        {
            SCOPED_TRACE (chunk);
            Chain chain;
            StubUnit a (FxKind::Modulation, row.hold), b (FxKind::Delay, 0.25f);
            chain.put (1, &a);
            chain.put (6, &b);
            chain.begin();
            // The chain's hold comes from unit a, whose hold is at least as long as b's: 12000
            // samples in the first row and 108000 in the second.
            EXPECT_EQ (chain.fx.holdSamples, (std::int64_t) std::ceil (48000.0 * row.hold));
            ASSERT_GT (chain.fx.parkLevel, 0.0f);
            if (row.activeFirst)
            {
                chain.sample (0.5f, 0.5f);
                EXPECT_FALSE (chain.part.fxQuiet);
            }
            if (row.quietOn > 0)
            {
                // Stops one sample short, then adds a single one, so an error of one sample in
                // either direction fails.
                chain.silence (row.quietOn - 1, chunk);
                EXPECT_FALSE (chain.part.fxQuiet);
                chain.silence (1, chunk);
                EXPECT_TRUE (chain.part.fxQuiet);
                chain.silence (row.firstCheckOn - row.quietOn - 1, chunk);
            }
            else
            {
                chain.silence (row.firstCheckOn - 1, chunk);
            }
            // Read just before the deciding sample, so the difference of 1 belongs to this chain's
            // park. Both units are put to sleep by it, once each.
            const auto before = sleeps();
            EXPECT_FALSE (chain.part.fxParked);
            chain.silence (1, chunk);
            EXPECT_TRUE (chain.part.fxParked);
            EXPECT_EQ (sleeps() - before, 1);
            EXPECT_EQ (a.sleeps, 1);
            EXPECT_EQ (b.sleeps, 1);
        }
    }
}

TEST (FxChain, AHeldBackParkCheckComesAgain256SamplesLater)
{
    Chain chain;
    StubUnit unit;
    unit.resting = false;
    chain.put (0, &unit);
    chain.begin();
    // The first check falls on sample 12032 and fails because the unit is not resting. A unit that
    // comes to rest right after it waits for the next check, on sample 12288.
    chain.silence (12032);
    EXPECT_FALSE (chain.part.fxParked);
    unit.resting = true;
    chain.silence (255);
    EXPECT_FALSE (chain.part.fxParked);
    chain.silence (1);
    EXPECT_TRUE (chain.part.fxParked);

    // A tail at or above the park level holds it back as well.
    Chain tailing;
    StubUnit ringing;
    ringing.tail = 1.0f;
    tailing.put (0, &ringing);
    tailing.begin();
    // The checks fall on 12032 + 256k, so 48000 samples end between two of them. Any further 256
    // samples contain exactly one check, here on sample 48128, and by then the tail is gone.
    tailing.silence (48000);
    EXPECT_FALSE (tailing.part.fxParked);
    ringing.tail = 0.0f;
    tailing.silence (256);
    EXPECT_TRUE (tailing.part.fxParked);
}

TEST (FxChain, AParkedChainOutputsZerosUntilInputReturnsAndWakesUnitsWithoutATail)
{
    Chain chain;
    StubUnit quietUnit, ringingUnit;
    chain.put (0, &quietUnit);
    chain.put (4, &ringingUnit);
    chain.begin();
    chain.silence (12032);
    ASSERT_TRUE (chain.part.fxParked);

    const long processed = quietUnit.processed + ringingUnit.processed;
    // Minus zero counts as silence too and must not end the park, while the output is plus zero
    // for either sign.
    for (const float zero : { 0.0f, -0.0f })
        for (const int chunk : { 1, 32, 256 })
        {
            std::vector<float> l ((size_t) chunk, zero), r ((size_t) chunk, zero);
            chain.stretch (l.data(), r.data(), chunk, chunk);
            for (int i = 0; i < chunk; ++i)
                ASSERT_TRUE (sameBits (l[(size_t) i], 0.0f) && sameBits (r[(size_t) i], 0.0f));
        }
    EXPECT_TRUE (chain.part.fxParked);
    EXPECT_EQ (quietUnit.processed + ringingUnit.processed, processed) << "a parked chain runs nothing";

    // Signal below the wake threshold ends the park without a wake.
    ringingUnit.tail = 5e-4f; // still sounding inside, unseen at the output
    const auto wakesBefore = wakes(), resetsBefore = wakeResets();
    // A nonzero sample in one channel is enough to end the park, but below the threshold the chain
    // stays quiet, and no unit is restarted.
    chain.sample (0.0f, 1e-5f);
    EXPECT_FALSE (chain.part.fxParked);
    EXPECT_TRUE (chain.part.fxQuiet);
    EXPECT_EQ (wakes() - wakesBefore, 0);

    // The wake comes with the louder sample although the park has already ended: it depends on the
    // chain being quiet, not on it being parked. Of the two units only the one without a tail
    // starts its phase again, hence one wake and one reset.
    chain.sample (0.5f, 0.0f);
    EXPECT_EQ (wakes() - wakesBefore, 1);
    EXPECT_EQ (wakeResets() - resetsBefore, 1);
    EXPECT_EQ (quietUnit.phaseRestarts, 1);
    EXPECT_EQ (ringingUnit.phaseRestarts, 0) << "a unit whose tail still sounds keeps its phase";
    EXPECT_FALSE (chain.part.fxQuiet);
}

TEST (FxChain, AnEmptyChainNeverParksAndPassesTheSignal)
{
    Chain chain;
    chain.begin();
    // A hold of -1 marks a chain without units, and its park level of 0 cannot be undercut by any
    // tail.
    EXPECT_EQ (chain.fx.holdSamples, -1);
    EXPECT_EQ (chain.fx.parkLevel, 0.0f);
    const auto wakesBefore = wakes();
    // Far longer than the 12032 samples after which a chain with a 0.25 s unit would park.
    chain.silence (100000);
    EXPECT_FALSE (chain.part.fxParked);
    FxTest::Noise noise;
    std::vector<float> l (4096), r (4096);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = noise.next();
    const auto in = l;
    chain.stretch (l.data(), r.data(), (int) l.size(), 32);
    EXPECT_TRUE (sameBits (l, in));
    EXPECT_EQ (wakes(), wakesBefore);

    // Its guard still holds.
    l[5] = std::numeric_limits<float>::infinity();
    // The guard also works with no unit in the chain: an infinity in the input is replaced and the
    // part is flagged.
    chain.stretch (l.data(), r.data(), 32, 32);
    EXPECT_EQ (l[5], 0.0f);
    EXPECT_EQ (chain.part.nanFlags, 1);
}

TEST (FxChain, ANonFiniteSampleBecomesZeroAndFlagsThePart)
{
    for (const bool steady : { false, true })
    {
        SCOPED_TRACE (steady ? "block form" : "per sample");
        Chain chain;
        StubUnit bad, after;
        bad.depth = after.depth = 0.0f;
        // Counts the unit's samples from 1, so the bad sample is at index 99. Both stubs halve the
        // signal, which makes 0.25 the expected value everywhere else, including the sample right
        // after the bad one.
        bad.nanAt = 100;
        chain.put (0, &bad);
        chain.put (1, &after);
        chain.begin();
        std::vector<float> l (256, 1.0f), r (256, 1.0f);
        if (steady)
            chain.stretch (l.data(), r.data(), 256, 256);
        else
            chain.perSample (l.data(), r.data(), 256);
        EXPECT_EQ (chain.part.nanFlags, 1);
        EXPECT_EQ (l[99], 0.0f);
        EXPECT_EQ (r[99], 0.25f) << "only the channel that is not finite";
        EXPECT_EQ (l[98], 0.25f);
        EXPECT_EQ (l[100], 0.25f);
    }
}

TEST (FxChain, ANonFiniteSampleResetsThePartsEffectsAtItsNextBlock)
{
    EngineRig::Rig rig;
    rig.layout (false);
    rig.prepare (48000.0, 256);
    rig.fixture (0);
    // The published kinds match those of the stubs stored in the slots below.
    rig.publish (0, { { "fxSlot1", (float) FxKind::Modulation }, { "fxSlot2", (float) FxKind::Delay } });
    auto& part = *rig.engine.getPart (0);
    StubUnit bad (FxKind::Modulation), first (FxKind::Delay), second (FxKind::Delay);
    part.fxUnits[0].store (&bad);
    part.fxUnits[1].store (&first);
    rig.note (2);
    ASSERT_GT (bad.processed, 0) << "the part plays through its chain";

    // A swap in slot 2 is under way when slot 1 turns out a NaN.
    part.fxUnits[1].store (&second);
    // nanAt is an absolute count of processed samples, so this places the NaN on the tenth sample
    // of the next block.
    bad.nanAt = bad.processed + 10;
    rig.render (1);
    // One block of 256 samples has gone by since the swap began, so it is still under way when the
    // recovery comes.
    EXPECT_EQ (part.fxSwapLevel[1], 256.0f / 480.0f);
    EXPECT_EQ (part.nanFlags & 1, 1);
    const int recoveries = CQ7EngineStats::fxNanRecoveriesForTests.load();
    const int badResets = bad.resets, secondResets = second.resets;

    // The recovery happens as the next block starts, not within the block that went wrong. It
    // resets the units in both slots, ends the swap and clears the flag, so that the block after
    // it recovers nothing again.
    rig.render (1);
    EXPECT_EQ (CQ7EngineStats::fxNanRecoveriesForTests.load() - recoveries, 1);
    EXPECT_EQ (bad.resets - badResets, 1);
    EXPECT_EQ (second.resets - secondResets, 1);
    EXPECT_EQ (part.fxSwapLevel[1], 1.0f) << "the swap is dropped";
    EXPECT_EQ (part.fxOutgoing[1], nullptr);
    EXPECT_EQ (part.nanFlags, 0);
    rig.render (1);
    EXPECT_EQ (CQ7EngineStats::fxNanRecoveriesForTests.load() - recoveries, 1);

    // The stubs are locals declared after the rig and are destroyed before it, so the slots are
    // emptied and rendered once while the stubs still exist.
    for (auto& unit : part.fxUnits)
        unit.store (nullptr);
    rig.render (1);
}

TEST (FxChain, ParkLevelByBlock)
{
    struct Row
    {
        const char* name;
        bool steady;
        std::int64_t hold;
        float width, outputGain, level, panLeft, panRight;
        float expected;
    };
    // The level at unity gains, about 2.5e-7. Larger gains after the chain divide it further,
    // since they would make a leftover tail louder: width 2 halves it, and of the two pan gains
    // the larger counts. Width below 1 does not raise it.
    const float unity = 1e-6f / 3.981072f;
    const Row rows[] = {
        { "unity gains", true, 12000, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, unity },
        { "narrow width counts as 1", true, 12000, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, unity },
        { "double width", true, 12000, 2.0f, 1.0f, 1.0f, 1.0f, 1.0f, unity / 2.0f },
        { "louder pan side", true, 12000, 1.0f, 1.0f, 1.0f, 0.0f, 1.4142135f, unity / 1.4142135f },
        { "zero output gain", true, 12000, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f },
        { "zero level", true, 12000, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f },
        { "not steady", false, 12000, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f },
        { "no unit", true, -1, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        FxChainRig::BlockFxFlags fx;
        fx.steady = row.steady;
        fx.holdSamples = row.hold;
        fx.width = row.width;
        fx.outputGain = row.outputGain;
        // An expected 0 means that the chain may not park in this block. Zero output gain and zero
        // level have to give 0 too, where a plain division would give infinity.
        EXPECT_FLOAT_EQ (CQ7FxChain::parkLevel (fx, row.level, row.panLeft, row.panRight), row.expected);
    }
}

// The state two chains must share when they processed the same input.
void expectSameState (const Chain& a, const Chain& b, ReverbFxUnit& ra, ReverbFxUnit& rb, EqFxUnit& ea, EqFxUnit& eb,
                      StubUnit& sa, StubUnit& sb)
{
    // The quiet and park counters decide when later checks fall, so a difference here would show
    // up as a park on another sample even if the output still agreed.
    EXPECT_EQ (a.part.fxQuiet, b.part.fxQuiet);
    EXPECT_EQ (a.part.fxQuietSamples, b.part.fxQuietSamples);
    EXPECT_EQ (a.part.fxParkSamples, b.part.fxParkSamples);
    EXPECT_EQ (a.part.fxParked, b.part.fxParked);
    EXPECT_TRUE (sameBits (a.part.fxParkedLevel, b.part.fxParkedLevel));
    EXPECT_EQ (a.part.nanFlags, b.part.nanFlags);
    const auto& x = ra.reverb;
    const auto& y = rb.reverb;
    EXPECT_TRUE (sameBits (x.tailLevel, y.tailLevel));
    EXPECT_EQ (x.core.lfoPhase, y.core.lfoPhase);
    // The delay lines hold sound that has not reached the output yet; comparing them finds
    // differences that the output would show only later.
    for (int k = 0; k < FdnCore::kLines; ++k)
    {
        EXPECT_TRUE (sameBits (x.core.lines[k], y.core.lines[k])) << "line " << k;
        EXPECT_EQ (x.core.writePos[k], y.core.writePos[k]);
    }
    EXPECT_TRUE (sameBits (x.preDelayBuffer[0], y.preDelayBuffer[0]));
    EXPECT_TRUE (sameBits (x.shimmerBuffer[1], y.shimmerBuffer[1]));
    EXPECT_EQ (x.lowCutHz, y.lowCutHz);
    for (int s = 0; s < 2 * ParaEQ::kBands; ++s)
    {
        EXPECT_EQ (ea.eq.sections[s].s1, eb.eq.sections[s].s1);
        EXPECT_EQ (ea.eq.sections[s].s2, eb.eq.sections[s].s2);
    }
    // Equal counts mean that both forms gave the stub the same number of samples, with the same
    // ones left out while parked.
    EXPECT_EQ (sa.processed, sb.processed);
    EXPECT_TRUE (sameBits (sa.phase, sb.phase));
    EXPECT_EQ (ra.ran, rb.ran);
    EXPECT_EQ (ea.ran, eb.ran);
    EXPECT_EQ (sa.ran, sb.ran);
    EXPECT_EQ (ra.activeGlides, rb.activeGlides);
    EXPECT_EQ (ea.fadeState, eb.fadeState);
    EXPECT_TRUE (sameBits (ea.fadeLevel, eb.fadeLevel));
    EXPECT_TRUE (sameBits (ra.current[1], rb.current[1]));
}

// The same for the delay, distortion and modulation units.
void expectSameState (const DelayFxUnit& da, const DelayFxUnit& db, const DistortionFxUnit& xa,
                      const DistortionFxUnit& xb, const ModulationFxUnit& ma, const ModulationFxUnit& mb)
{
    // Covers units of several types in one go, including the inner effects that are not selected
    // at the moment, so state left behind by an earlier type has to agree as well.
    EXPECT_TRUE (sameBits (da.delay.lineL, db.delay.lineL));
    EXPECT_TRUE (sameBits (da.delay.lineR, db.delay.lineR));
    EXPECT_EQ (da.delay.readDelay[1], db.delay.readDelay[1]);
    EXPECT_EQ (da.delay.modPhase[0], db.delay.modPhase[0]);
    EXPECT_TRUE (sameBits (da.hiddenTailLevel(), db.hiddenTailLevel()));
    EXPECT_EQ (xa.type, xb.type);
    EXPECT_EQ (xa.shaper.dcState[0], xb.shaper.dcState[0]);
    EXPECT_TRUE (sameBits (xa.shaper.wetOs[1].down1Delayed, xb.shaper.wetOs[1].down1Delayed));
    EXPECT_TRUE (sameBits (xa.crusher.envelope, xb.crusher.envelope));
    EXPECT_TRUE (sameBits (xa.liveReading(), xb.liveReading()));
    EXPECT_EQ (ma.type, mb.type);
    EXPECT_TRUE (sameBits (ma.flanger.lineL, mb.flanger.lineL));
    EXPECT_TRUE (sameBits (ma.chorus.lineR, mb.chorus.lineR));
    EXPECT_EQ (ma.phaser.lfoPhase, mb.phaser.lfoPhase);
    EXPECT_TRUE (sameBits (ma.phaser.lastOutL, mb.phaser.lastOutL));
}

TEST (FxChain, TheBlockFormGivesExactlyWhatEverySampleGives)
{
    juce::ScopedNoDenormals noDenormals;

    // Three identical chains: per sample, and the stretch in chunks of 32 and of 256.
    struct Instance
    {
        Chain chain;
        ReverbFxUnit reverb;
        EqFxUnit eq;
        StubUnit stub { FxKind::Modulation, 0.1f };
        StubUnit offStub { FxKind::Delay };
        DelayFxUnit delay;
        DistortionFxUnit distortion;
        ModulationFxUnit modulation;
    };
    std::array<std::unique_ptr<Instance>, 3> instances;
    for (auto& instance : instances)
    {
        instance = std::make_unique<Instance>();
        auto& c = instance->chain;
        instance->reverb.prepare (48000.0, 512);
        instance->eq.prepare (48000.0, 512);
        c.put (0, &instance->reverb);
        FxTest::setPlain (c.values[0], FxKind::Reverb, 0, 0.0f); // Room: a short tail that parks
        FxTest::setPlain (c.values[0], FxKind::Reverb, 1, 0.1f);
        FxTest::setPlain (c.values[0], FxKind::Reverb, 2, 0.6f);
        FxTest::setPlain (c.values[0], FxKind::Reverb, 5, 0.3f);
        FxTest::setPlain (c.values[0], FxKind::Reverb, 6, 12.0f);
        c.put (2, &instance->eq);
        FxTest::setPlain (c.values[2], FxKind::EQ, 7, 6.0f);
        FxTest::setPlain (c.values[2], FxKind::EQ, 1, 120.0f);
        c.put (3, &instance->stub);
        c.put (5, &instance->offStub);
        c.on[5] = false;

        instance->delay.prepare (48000.0, 512);
        c.put (1, &instance->delay);
        FxTest::setPlain (c.values[1], FxKind::Delay, 0, 0.0f); // 1/16: repeats that die before the park
        FxTest::setPlain (c.values[1], FxKind::Delay, 2, 0.1f);
        FxTest::setPlain (c.values[1], FxKind::Delay, 3, 0.4f);
        FxTest::setPlain (c.values[1], FxKind::Delay, 7, 2.0f); // wow and flutter: fractional reads
        FxTest::setPlain (c.values[1], FxKind::Delay, 8, 0.3f);
        instance->distortion.prepare (48000.0, 512);
        c.put (4, &instance->distortion);
        FxTest::setPlain (c.values[4], FxKind::Distortion, 1, 1.0f); // Tube
        FxTest::setPlain (c.values[4], FxKind::Distortion, 2, 0.1f); // the whisper stays a whisper
        FxTest::setPlain (c.values[4], FxKind::Distortion, 5, 0.4f);
        instance->modulation.prepare (48000.0, 512);
        c.put (6, &instance->modulation);
        FxTest::setPlain (c.values[6], FxKind::Modulation, 0, 1.0f); // Flanger
        FxTest::setPlain (c.values[6], FxKind::Modulation, 3, 0.5f);
    }

    // 600 blocks of 512 samples are 6.4 s. The silence from block 30 to 199 lasts about 1.8 s and
    // the one from 230 to 429 about 2.1 s, both longer than the park needs.
    const int block = 512, blocks = 600;
    const auto parksBefore = sleeps(), wakesBefore = wakes();
    FxTest::Noise noise;
    std::vector<float> l (block), r (block);
    std::array<std::vector<float>, 3> outL, outR;
    for (int b = 0; b < blocks; ++b)
    {
        // Noise, then silence long enough to park (about 1.5 s for this reverb and the delay that
        // repeats its tail), noise, silence, a whisper below the wake threshold, noise again, and a
        // lone click after the chain went quiet, which wakes it mid-block.
        const bool loud = b < 30 || (b >= 200 && b < 230) || (b >= 450 && b < 455);
        const bool whisper = b >= 430 && b < 440;
        // The input is made once per block, before the loop over the chains. Drawing noise inside
        // that loop would give each chain a different signal.
        for (int i = 0; i < block; ++i)
        {
            const float x = noise.next();
            l[(size_t) i] = loud ? 0.3f * x : whisper ? 4e-5f * x : 0.0f;
            r[(size_t) i] = loud ? 0.3f * noise.next() : whisper ? 4e-5f * x : 0.0f;
        }
        if (b == 580)
            l[17] = r[17] = 0.2f;

        for (size_t n = 0; n < instances.size(); ++n)
        {
            auto& instance = *instances[n];
            auto& c = instance.chain;
            if (b == 10)
                FxTest::setPlain (c.values[0], FxKind::Reverb, 1, 0.3f); // a size glide, every sample
            if (b == 20)
                FxTest::setPlain (c.values[2], FxKind::EQ, 5, 0.0f); // the mid bands fade out
            if (b == 215)
                FxTest::setPlain (c.values[2], FxKind::EQ, 5, 1.0f);
            if (b == 12)
                FxTest::setPlain (c.values[4], FxKind::Distortion, 1, 3.0f); // to the bitcrusher
            if (b == 205)
                FxTest::setPlain (c.values[4], FxKind::Distortion, 1, 2.0f); // to the fuzz
            if (b == 210)
                FxTest::setPlain (c.values[6], FxKind::Modulation, 0, 2.0f); // to the phaser
            if (b == 15 || b == 25)
                FxTest::setPlain (c.values[1], FxKind::Delay, 0, b == 15 ? 1.0f : 0.0f); // new times glide
            // Comes after the value changes, so that all three chains take them up in the same
            // block.
            c.begin();
            // Written after begin(), which works out the block's flags, and in every block, so
            // that the request ends with block 302.
            c.fx.forceWake = b >= 300 && b < 303; // wakes asked for without a signal
            instance.distortion.setOversample (b < 100 ? 4 : b < 300 ? 2 : 1);
            // Gliding values and fading types must leave the block steady; they are part of what
            // the block form has to reproduce.
            ASSERT_TRUE (c.fx.steady);
            // Processing is in place, so each chain gets its own copy of the block.
            auto left = l, right = r;
            if (n == 0)
                c.perSample (left.data(), right.data(), block);
            else
                c.stretch (left.data(), right.data(), block, n == 1 ? 32 : 256);
            outL[n].insert (outL[n].end(), left.begin(), left.end());
            outR[n].insert (outR[n].end(), right.begin(), right.end());
        }
        // State is compared after the last block of the second noise, after the last block of the
        // second long silence, and at the end, so a mismatch can be narrowed down to a part of the
        // run.
        if (b == 229 || b == 429 || b == blocks - 1)
            for (size_t n = 1; n < instances.size(); ++n)
            {
                SCOPED_TRACE (testing::Message() << "block " << b << ", chain " << n);
                auto& x = *instances[0];
                auto& y = *instances[n];
                expectSameState (x.chain, y.chain, x.reverb, y.reverb, x.eq, y.eq, x.stub, y.stub);
                expectSameState (x.delay, y.delay, x.distortion, y.distortion, x.modulation, y.modulation);
            }
    }

    for (size_t n = 1; n < instances.size(); ++n)
    {
        SCOPED_TRACE (n);
        EXPECT_TRUE (sameBits (outL[0], outL[n]));
        EXPECT_TRUE (sameBits (outR[0], outR[n]));
    }
    // Lower bounds over all three chains together: two parks each, and four wakes each.
    EXPECT_GE (sleeps() - parksBefore, 3 * 2) << "every chain parked in both long silences";
    EXPECT_GE (wakes() - wakesBefore, 3 * 4) << "and woke at the start, after each silence and at the click";
    // Without these counts the comparison could pass with the stretch falling back to single
    // samples throughout. The reference chain must show none.
    EXPECT_GT (instances[1]->stub.steadyCalls, 100) << "the stretch ran whole sub-chunks";
    EXPECT_GT (instances[2]->stub.steadyCalls, 10);
    EXPECT_EQ (instances[0]->stub.steadyCalls, 0);
    EXPECT_EQ (instances[0]->offStub.processed, 0);
    EXPECT_GT (CQ7Test::peak (outL[0]), 0.05f);
}

TEST (FxChain, ReverbAndEqUnitsAllocateNothingOnTheAudioThread)
{
    juce::ScopedNoDenormals noDenormals;
    Chain chain;
    ReverbFxUnit reverb, otherReverb;
    EqFxUnit eq, otherEq;
    // All four units are prepared before the counting starts, including the two that are swapped
    // in later.
    for (FxUnit* unit : { (FxUnit*) &reverb, (FxUnit*) &otherReverb, (FxUnit*) &eq, (FxUnit*) &otherEq })
        unit->prepare (48000.0, 512);
    chain.put (0, &reverb);
    chain.put (1, &eq);
    FxTest::setPlain (chain.values[0], FxKind::Reverb, 5, 0.5f);
    FxTest::setPlain (chain.values[0], FxKind::Reverb, 7, 300.0f);
    std::vector<float> l (512), r (512);
    FxTest::Noise noise;
    const auto fill = [&]
    {
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = 0.3f * noise.next();
    };
    chain.begin();

    // Changed values worked out before counting: finding a frame's value builds a string.
    auto reverbChanged = chain.values[0];
    FxTest::setPlain (reverbChanged, FxKind::Reverb, 1, 0.9f); // glides
    FxTest::setPlain (reverbChanged, FxKind::Reverb, 0, 3.0f); // fades
    auto eqChanged = chain.values[1];
    FxTest::setPlain (eqChanged, FxKind::EQ, 5, 0.0f);

    // Keep test assertions out of the span up to end(), since they may allocate on their own
    // account.
    AllocationCounting::begin();
    for (int b = 0; b < 40; ++b)
    {
        // The changes come at blocks 5, 15 and 25, and each block runs 1024 samples through the
        // chain, so a 480-sample ramp is over before the next change. Counting thus covers glides,
        // swaps and a slot switched off.
        if (b == 5)
        {
            chain.values[0] = reverbChanged;
            chain.values[1] = eqChanged;
        }
        if (b == 15)
        {
            chain.units[0] = &otherReverb; // swaps
            chain.units[1] = &otherEq;
        }
        if (b == 25)
            chain.on[0] = false;
        chain.begin();
        fill();
        chain.stretch (l.data(), r.data(), (int) l.size(), 32);
        fill();
        chain.perSample (l.data(), r.data(), (int) l.size());
        fill();
        // The units are also called directly, bypassing the chain, so their block form is still
        // counted after they have been swapped out. The flag is set by hand for that reason.
        reverb.ran = true;
        reverb.processSteady (l.data(), r.data(), (int) l.size());
        eq.processSteady (l.data(), r.data(), (int) l.size());
    }
    EXPECT_EQ (AllocationCounting::end(), 0);
}
} // namespace
