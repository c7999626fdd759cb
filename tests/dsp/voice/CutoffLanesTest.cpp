#include "dsp/voice/CQ7CutoffLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// A filter of this type and factor at this voice rate, ramped to a cutoff once.
LadderFilter filterAt (LadderFilter::Mode mode, int oversample, double rate)
{
    LadderFilter f;
    f.setMode (mode);
    f.setOversample (oversample);
    f.prepare (rate);
    f.rampTo (700.0f, 0.5f, 1.0f, 32);
    f.snapToTarget();
    return f;
}

// Everything rampTo leaves behind that later samples read.
std::vector<float> rampState (const LadderFilter& f)
{
    std::vector<float> s;
    for (const auto& set : { f.currentCoefs(), f.target, f.step })
        for (auto member : CQ7Kern::kCoefMembers)
            s.push_back (set.*member);
    s.insert (s.end(), { f.cutoffHz, f.diodeLimit, (float) f.rampLeft, f.coefsDirty ? 1.0f : 0.0f });
    return s;
}
} // namespace

// The lanes against the one-filter reference at every voice rate and factor: cutoffs from below
// the floor to the ceiling, a dense geometric sweep with each point's float neighbours, in rows of
// every count (the padding lanes must not disturb the rows before them).
TEST (CutoffLanes, EqualTheOneFilterReferenceBitForBit)
{
    for (double voiceRate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (int factor : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << voiceRate << " Hz x" << factor);
            const LadderFilter f = filterAt (LadderFilter::Ladder, factor, voiceRate);
            std::vector<float> cutoffs = { 0.0f, 19.999f, 20.0f, (float) (0.45 * voiceRate), 1e9f };
            for (int k = 0; k <= 6000; ++k)
            {
                const float hz = 20.0f * std::pow (0.45f * (float) voiceRate / 20.0f, k / 6000.0f);
                cutoffs.insert (cutoffs.end(), { std::nextafter (hz, 0.0f), hz, std::nextafter (hz, 1e9f) });
            }

            int differing = 0;
            for (size_t start = 0; start < cutoffs.size(); start += CQ7CutoffLanes::kRows)
            {
                const int count = (int) std::min<size_t> (1 + start % CQ7CutoffLanes::kRows, cutoffs.size() - start);
                CQ7CutoffLanes::Rows rows;
                for (int k = 0; k < count; ++k)
                {
                    rows.fc[k] = f.clampedCutoff (cutoffs[start + (size_t) k]);
                    rows.rate[k] = f.effectiveRate();
                }
                CQ7CutoffLanes::make (rows, count);
                for (int k = 0; k < count; ++k)
                {
                    const auto want = LadderFilter::cutoffCoefs (rows.fc[k], rows.rate[k]);
                    const auto got = CQ7CutoffLanes::row (rows, k);
                    if (! sameBits (want.g, got.g) || ! sameBits (want.u, got.u) ||
                        ! sameBits (want.diodeLimit, got.diodeLimit) || want.rate != got.rate)
                        if (++differing <= 3)
                            ADD_FAILURE() << "fc " << rows.fc[k] << ": g " << want.g << " / " << got.g << ", u "
                                          << want.u << " / " << got.u;
                }
            }
            EXPECT_EQ (differing, 0);
        }
}

// rampTo takes a made set only when it holds the clamped cutoff at the filter's own coefficient
// rate: a set with marked values shows whether it was taken. Taken or not, a correct set leaves
// the same state as the filter's own computation.
TEST (CutoffLanes, RampToTakesOnlyAMatchingSet)
{
    struct Case
    {
        const char* name;
        LadderFilter::Mode mode;
        int factor;
        float cutoff;      // asked of rampTo
        float madeFc;      // what the set holds
        double rateFactor; // the set's rate over the filter's effectiveRate
        bool taken;
    };
    const Case cases[] = {
        { "matching, ladder at 2x", LadderFilter::Ladder, 2, 1234.5f, 1234.5f, 1.0, true },
        { "matching, low-pass", LadderFilter::LP24, 1, 5000.0f, 5000.0f, 1.0, true },
        { "matching after the clamp", LadderFilter::Diode, 1, 1e6f, (float) (0.45 * 48000.0), 1.0, true },
        { "the voice rate for a filter at 2x", LadderFilter::Steiner, 2, 1234.5f, 1234.5f, 0.5, false },
        { "a neighbouring cutoff", LadderFilter::LP12, 1, 1234.5f, std::nextafter (1234.5f, 0.0f), 1.0, false },
        { "an unclamped cutoff", LadderFilter::Diode, 1, 10.0f, 10.0f, 1.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LadderFilter reference = filterAt (c.mode, c.factor, 48000.0);
        LadderFilter withSet = reference;
        LadderFilter withMarked = reference;

        reference.rampTo (c.cutoff, 0.6f, 1.0f, 32);
        const double rate = reference.effectiveRate() * c.rateFactor;
        const LadderFilter::CutoffCoefs made = LadderFilter::cutoffCoefs (c.madeFc, rate);
        withSet.rampTo (c.cutoff, 0.6f, 1.0f, 32, &made);
        if (c.taken)
            EXPECT_EQ (rampState (withSet), rampState (reference));

        LadderFilter::CutoffCoefs marked = made;
        marked.g = 0.125f;
        marked.u = 0.5f;
        marked.diodeLimit = 0.25f;
        withMarked.rampTo (c.cutoff, 0.6f, 1.0f, 32, &marked);
        if (c.taken)
        {
            EXPECT_EQ (withMarked.target.g, 0.125f);
            EXPECT_EQ (withMarked.target.diodeB, 0.5f);
            EXPECT_EQ (withMarked.target.diodeFb, 0.25f);
        }
        else
        {
            EXPECT_EQ (rampState (withMarked), rampState (reference));
        }
    }
}

// A steady cutoff keeps the diode ceiling of its last change: the feedback limit equals the one
// computed from the current memory weight, ramp after ramp, also across a type change.
TEST (CutoffLanes, DiodeCeilingFollowsTheCutoff)
{
    LadderFilter f = filterAt (LadderFilter::Diode, 1, 48000.0);
    for (float hz : { 21000.0f, 21000.0f, 300.0f, 300.0f, 15000.0f })
    {
        f.rampTo (hz, 1.0f, 1.0f, 32);
        float limit;
        LadderFilter::diodeLimitFor (f.target.diodeB, limit);
        EXPECT_EQ (f.target.diodeFb, std::min (4.2f * f.target.resonance01, limit)) << hz;
        f.snapToTarget();
    }
    f.setOversample (2);
    float limit;
    LadderFilter::diodeLimitFor (f.target.diodeB, limit);
    EXPECT_EQ (f.diodeLimit, limit);
}
