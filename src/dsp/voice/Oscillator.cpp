/*
 * Renders a chunk of detuned unison copies as an anti-aliased saw, pulse, triangle or wavetable
 * into a mid and an optional side signal. renderChunk clamps the inputs and applies drift, then
 * sends saws and pulses free of sync through vector loops and the rest through a phase pass, sync
 * corrections and a waveform pass for each copy. Phases, triangle integrators, waiting sync
 * corrections and drift carry over in the Oscillator, so chunks must be rendered in order.
 */
#include "dsp/voice/Oscillator.h"

#include "dsp/voice/CQ7OscMath.h"
#include "dsp/voice/CQ7VoiceRandom.h"
#include "dsp/voice/Wavetable.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <cstring>

// Function clones pick their lanes through a resolver that runs while the program is loaded,
// before a sanitizer's runtime is up, so sanitizer builds keep the one default version.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_ADDRESS__) &&             \
    ! defined(__SANITIZE_THREAD__)
#define CQ7_WIDE_LANES __attribute__ ((target_clones ("avx2", "default")))
#else
#define CQ7_WIDE_LANES
#endif

namespace
{
using CQ7OscMath::edgeSample;
using CQ7OscMath::nearEdge;
using CQ7OscMath::polyBlep;
using CQ7OscMath::rectangle;

constexpr int kMax = CQ7Limits::kMaxChunkSamples;
// Phase stagger between neighbouring copies, in cycles: copy 3 starts, and restarts after a sync,
// at 0.03.
constexpr double kCopyOffset = 0.01;

struct WaveShaping
{
    Wavetable::Shaping shaping;
    double stretch = 1.0;
    double symPoint = 0.5;
    bool symOn = false;
};

// Settings within 0.001 of 0.5 count as off. Stretch is the steeper slope of a phase bent at
// symPoint: 0.25 gives max (0.5 / 0.25, 0.5 / 0.75) = 2. The clamp keeps both divisions finite and
// stretch at 10 or less.
WaveShaping shapingFor (float warp, float symmetry) noexcept
{
    WaveShaping w;
    w.shaping.warpOn = std::abs (warp - 0.5f) > 0.001f ? 1 : 0;
    w.shaping.warpAmount = w.shaping.warpOn != 0 ? (double) ((warp - 0.5f) * 0.8f) : 0.0;
    w.symOn = std::abs (symmetry - 0.5f) > 0.001f;
    w.shaping.symOn = w.symOn ? 1 : 0;
    w.symPoint = w.symOn ? (double) std::clamp (symmetry, 0.05f, 0.95f) : 0.5;
    w.shaping.symPoint = w.symPoint;
    w.stretch = w.symOn ? std::max (0.5 / w.symPoint, 0.5 / (1.0 - w.symPoint)) : 1.0;
    return w;
}

int mipFor (double sampleRate, double stretch, float fk) noexcept
{
    // The argument is how many harmonics fit below half the sample rate at the steepest part of
    // the phase: 48 kHz, stretch 2 and 1000 Hz give 24000 / 2000 = 12.
    return Wavetable::mipForRoom (0.5 * sampleRate / std::max (stretch * (double) fk, 1.0));
}

float tableValue (const Wavetable& bank, int table, float position, double phase, double sampleRate,
                  const WaveShaping& w, float fk) noexcept
{
    // Has to follow the same formula as the waveform pass in renderChunk, since syncCorrections
    // takes the difference of two of these values as the height of a step in the rendered wave.
    const double dtw =
        w.symOn ? std::min (0.4 * std::min (w.symPoint, 1.0 - w.symPoint), (double) fk / sampleRate) : 0.0;
    return bank.sampleCore (table, position, phase, mipFor (sampleRate, w.stretch, fk), w.shaping, dtw);
}
// The chunk's inputs after clamping, with the drift applied to the pitch.
struct ChunkInputs
{
    double F[kMax];
    float pw[kMax];
    float position[kMax];
    double scale[Oscillator::kMaxCopies]; // a copy's phase increment per hertz
};

// One unison copy's phases, increments and sync corrections over the chunk.
struct CopyPass
{
    // mark and before are filled only when the chunk has a sync reset, and corr only when
    // syncCorrections ran for this copy, so a reader must test for that first.
    double start[kMax], inc[kMax], before[kMax];
    float mark[kMax], corr[kMax];
};

void readInputs (Oscillator& o, int n, const float* freqIn, const float* pwIn, const float* wtPosIn, bool perSample,
                 ChunkInputs& in) noexcept
{
    const float top = (float) (0.45 * o.sampleRate);
    for (int i = 0; i < n; ++i)
        in.F[i] = (double) std::clamp (freqIn[perSample ? i : 0], 0.01f, top);
    // A saw reads no width and only a wavetable reads positions: they then take the last value,
    // which the oscillator keeps.
    const bool widths = o.wave == Oscillator::pulse || o.wave == Oscillator::triangle;
    for (int i = widths ? 0 : n - 1; i < n; ++i)
        in.pw[i] = std::clamp (pwIn[perSample ? i : 0], 0.05f, 0.95f);
    // Read before wtPosition is overwritten below, so that a null wtPosIn holds the last position.
    const float keptPosition = o.wtPosition;
    for (int i = o.wave == Oscillator::wavetable ? 0 : n - 1; i < n; ++i)
        in.position[i] = wtPosIn != nullptr ? std::clamp (wtPosIn[perSample ? i : 0], 0.0f, 1.0f) : keptPosition;
    o.freq = (float) in.F[n - 1];
    o.pulseWidth = in.pw[n - 1];
    o.wtPosition = in.position[n - 1];

    // Drift: one slow random walk shared by all copies.
    if (o.driftAmount > 0.0f)
    {
        double factors[kMax];
        o.driftFactors (n, factors);
        for (int i = 0; i < n; ++i)
            in.F[i] = in.F[i] * factors[i];
    }
}

} // namespace

void Oscillator::detuneRatios (int copies) noexcept
{
    // Spread evenly over -spread..+spread cents.
    if (copies == 1)
        ratio[0] = 1.0;
    else
        for (int k = 0; k < copies; ++k)
        {
            // Five copies with a spread of 12 lie at -12, -6, 0, 6 and 12 cents. A single copy is
            // handled above because copies - 1 would divide by zero.
            const float exponent = ((2.0f * (float) k / (float) (copies - 1)) - 1.0f) * spread / 1200.0f;
            ratio[k] = std::exp2 ((double) exponent);
        }
    ratioCount = copies;
    ratioSpread = spread;
}

namespace
{
// Builds corr, the value added to each sample to smooth the jump of a sync reset. A reset falls
// between sample i and the next, so sample i takes one part and the other waits in carry for
// sample i + 1. Carry and pending are stored per copy because the reset can fall in a chunk's last
// sample.
void syncCorrections (Oscillator& o, int k, int n, const ChunkInputs& in, bool anySync, const Wavetable* bank,
                      int tableIndex, const WaveShaping& shaping, CopyPass& pass) noexcept
{
    const double offset = kCopyOffset * k;
    const float* pw = in.pw;
    float carry = o.syncCarry[k];
    bool pending = o.syncPending[k];
    for (int i = 0; i < n; ++i)
    {
        const double p = pass.start[i];
        const double dt = pass.inc[i];
        if (pending && p < dt)
        {
            // The restarted phase looks like a wrap to the waveform's own correction.
            const double t = p / dt;
            // This is the after-wrap branch of the usual polyBlep, e.g. -0.5625 at t = 0.25. The
            // saw subtracts polyBlep and so gets b0 back, while pulse and triangle add it and so
            // have it taken off.
            const float b0 = (float) (2.0 * t - t * t - 1.0);
            if (o.wave == Oscillator::saw)
                carry += b0;
            else if (o.wave == Oscillator::pulse || o.wave == Oscillator::triangle)
                carry -= b0;
        }

        // Without a reset the sample only collects what the previous one left. The anySync test
        // comes first because mark is unset in a chunk without syncs.
        if (! anySync || pass.mark[i] < 0.0f)
        {
            pass.corr[i] = carry;
            carry = 0.0f;
            pending = false;
            continue;
        }

        // r is the part of the sample period left after the reset, and jump is the value just
        // after it minus the value just before. A saw reset from phase 0.75 to 0 gives -1 - 0.5 =
        // -1.5.
        const float r = pass.mark[i];
        const double before = pass.before[i];
        float jump = 0.0f;
        if (o.wave == Oscillator::saw)
            jump = (float) ((2.0 * offset - 1.0) - (2.0 * before - 1.0));
        else if (o.wave == Oscillator::pulse || o.wave == Oscillator::triangle)
            jump = rectangle (offset, pw[i]) - rectangle (before, pw[i]);
        else if (o.wave == Oscillator::wavetable)
        {
            const float fk = (float) (in.F[i] * o.ratio[k]);
            jump = tableValue (*bank, tableIndex, in.position[i], offset, o.sampleRate, shaping, fk) -
                   tableValue (*bank, tableIndex, in.position[i], before, o.sampleRate, shaping, fk);
        }

        // Natural edges inside this sample already get their own corrections; remove them.
        float x0 = 0.0f, x1 = 0.0f;
        if ((o.wave == Oscillator::saw || o.wave == Oscillator::pulse || o.wave == Oscillator::triangle) && dt > 0.0)
        {
            // cut and d are the times of the reset and of a natural edge, in sample periods from
            // sample i; sign is 1 for a falling edge, -1 for a rising one. An edge up to the cut
            // does happen, but the restarted phase hides it from the next sample, so x1 supplies
            // that sample's part. A later edge never happens, so x0 takes back what sample i's own
            // correction anticipated. For a falling edge at d = 0.4, r = 0.5 gives x1 = 0.16 and r
            // = 0.8 gives x0 = -0.36.
            const double cut = 1.0 - (double) r;
            auto edge = [&] (double d, float sign)
            {
                if (! (d > 0.0 && d <= 1.0))
                    return;
                if (cut >= d)
                    x1 += sign * (float) (d * d);
                else
                    x0 -= sign * (float) ((1.0 - d) * (1.0 - d));
            };
            const float wrapSign = o.wave == Oscillator::saw ? 1.0f : -1.0f;
            edge ((1.0 - p) / dt, wrapSign);
            edge ((2.0 - p) / dt, wrapSign);
            if (o.wave != Oscillator::saw)
            {
                edge (((double) pw[i] - p) / dt, 1.0f);
                // Finds the falling edge of the following cycle: p = 0.9, width 0.1 and dt = 0.3
                // give 0.2 / 0.3, about 0.67, an edge reached after the wrap.
                edge (((double) pw[i] + 1.0 - p) / dt, 1.0f);
            }
        }

        float next;
        if (jump != 0.0f)
        {
            // For jump -1.5 and r = 0.25, sample i gets 0.5 * -1.5 * 0.0625, about -0.047, and the
            // next one 0.5 * 1.5 * 0.5625, about 0.42: the sample nearer the reset takes the
            // larger share.
            carry = carry + 0.5f * jump * r * r;
            if (x0 != 0.0f)
                carry -= x0;
            next = x1 - 0.5f * jump * (1.0f - r) * (1.0f - r);
        }
        else
        {
            if (x0 != 0.0f)
                carry -= x0;
            next = x1;
        }
        pass.corr[i] = carry;
        carry = next;
        pending = true;
    }
    o.syncCarry[k] = carry;
    o.syncPending[k] = pending;
}

// Whether the lane path below may render this chunk: a saw or pulse without sync resets and
// without a sync correction still pending on any copy.
bool plainCopies (const Oscillator& o, int copies, bool anySync) noexcept
{
    if (anySync || (o.wave != Oscillator::saw && o.wave != Oscillator::pulse))
        return false;
    // The lane path does not read syncCarry, so a correction left by the previous chunk's last
    // sample must go through the copy-by-copy path or it would not reach the output.
    for (int k = 0; k < copies; ++k)
        if (o.syncPending[k] || o.syncCarry[k] != 0.0f)
            return false;
    return true;
}

// The phases of L copies over the chunk, each copy's start phase per sample into starts[l]. The
// recurrences are independent and overlap in one loop; the wraps of copy 0 are the sync marks.
template <int L>
void phaseGroup (Oscillator& o, int n, int k0, const ChunkInputs& in, unsigned char* wrapOut, float* wrapFrac,
                 double (*starts)[kMax]) noexcept
{
    double ph[L], scale[L];
    for (int l = 0; l < L; ++l)
    {
        ph[l] = o.phase[k0 + l];
        scale[l] = in.scale[k0 + l];
    }
    const bool firstGroup = k0 == 0;
    for (int i = 0; i < n; ++i)
    {
        const double f = in.F[i];
        for (int l = 0; l < L; ++l)
        {
            starts[l][i] = ph[l];
            const double dt = f * scale[l];
            double next = ph[l] + dt;
            if (next >= 1.0)
            {
                next -= 1.0;
                if (firstGroup && l == 0)
                {
                    wrapOut[i] = 1;
                    // The share of the sample period after the wrap, the same measure renderChunk
                    // takes in syncFracIn: phase 0.98 with dt 0.05 wraps to 0.03 and stores 0.6.
                    wrapFrac[i] = dt > 0.0 ? std::clamp ((float) (next / dt), 0.0f, 1.0f) : 0.0f;
                }
            }
            ph[l] = next;
        }
    }
    for (int l = 0; l < L; ++l)
        o.phase[k0 + l] = ph[l];
}

// Four doubles, the four 64-bit masks that comparing them yields (all bits set for true), and four
// floats.
typedef double D4x __attribute__ ((vector_size (32)));
typedef long long M4x __attribute__ ((vector_size (32)));
typedef float F4x __attribute__ ((vector_size (16)));

// The plain wave of one copy four samples at a time (IEEE lane operations, so each sample is what
// the scalar expression gives), with a mark on every block of four that holds a sample near an
// edge. Where the processor has wider lanes this loop takes them.
CQ7_WIDE_LANES void plainBlocks (int blocks, const double* start, double scale, const double* F, const float* pws,
                                 bool pulseWave, float* values, unsigned char* marks) noexcept
{
    const D4x one { 1.0, 1.0, 1.0, 1.0 };
    const D4x sc { scale, scale, scale, scale };
    for (int b = 0; b < blocks; ++b)
    {
        const int i = 4 * b;
        D4x p, f;
        std::memcpy (&p, start + i, sizeof (p));
        std::memcpy (&f, F + i, sizeof (f));
        const D4x dt = f * sc;
        M4x near = (dt > p) | (p > one - dt);
        D4x v;
        if (! pulseWave)
        {
            v = 2.0 * p - one;
        }
        else
        {
            F4x pwf;
            std::memcpy (&pwf, pws + i, sizeof (pwf));
            const D4x pw = __builtin_convertvector(pwf, D4x);
            // q is the phase counted from the falling edge, so it passes 0 where p reaches the
            // width: width 0.25 and p = 0.3 give 1.05, wrapped to 0.05.
            D4x q = p + (one - pw);
            q = q >= one ? q - one : q;
            near = near | (dt > q) | (q > one - dt);
            v = pw > p ? one : -one;
        }
        const F4x out = __builtin_convertvector(v, F4x);
        std::memcpy (values + i, &out, sizeof (out));
        marks[b] = (near[0] | near[1] | near[2] | near[3]) != 0 ? 1 : 0;
    }
}

// One copy's samples from its start phases: the plain wave in blocks of four, then the corrected
// samples near an edge in the few marked blocks.
void copyValues (int n, const double* start, double scale, const ChunkInputs& in, bool pulseWave,
                 float* values) noexcept
{
    unsigned char marks[kMax / 4 + 1];
    const int blocks = n / 4;
    plainBlocks (blocks, start, scale, in.F, in.pw, pulseWave, values, marks);
    // Samples left over from the blocks, e.g. 28 and 29 of 30. A saw passes 0.5 because readInputs
    // fills only the last entry of pw for it.
    for (int i = 4 * blocks; i < n; ++i)
        values[i] = edgeSample (start[i], in.F[i] * scale, pulseWave, pulseWave ? in.pw[i] : 0.5f);
    // A mark says only that some sample of the block is near an edge, so each one is tested again
    // and the others keep their plain value.
    for (int b = 0; b < blocks; ++b)
        if (marks[b] != 0)
            for (int i = 4 * b; i < 4 * b + 4; ++i)
            {
                const double dt = in.F[i] * scale;
                const float pw = pulseWave ? in.pw[i] : 0.5f;
                if (nearEdge (start[i], dt, pulseWave, pw))
                    values[i] = edgeSample (start[i], dt, pulseWave, pw);
            }
}

// The copies of a saw or pulse without sync: the phases up to four copies at a time
// (phaseGroup), then each copy's samples (copyValues), added in copy order as the copy-by-copy
// loop adds them.
void renderCopyLanes (Oscillator& o, int n, int copies, const ChunkInputs& in, bool stereo, float* outMid, float* side,
                      unsigned char* wrapOut, float* wrapFrac) noexcept
{
    const bool pulseWave = o.wave == Oscillator::pulse;
    double starts[4][kMax];
    float values[kMax];
    for (int k0 = 0; k0 < copies; k0 += 4)
    {
        const int lanes = std::min (4, copies - k0);
        switch (lanes)
        {
            case 1:
                phaseGroup<1> (o, n, k0, in, wrapOut, wrapFrac, starts);
                break;
            case 2:
                phaseGroup<2> (o, n, k0, in, wrapOut, wrapFrac, starts);
                break;
            case 3:
                phaseGroup<3> (o, n, k0, in, wrapOut, wrapFrac, starts);
                break;
            default:
                phaseGroup<4> (o, n, k0, in, wrapOut, wrapFrac, starts);
                break;
        }
        for (int l = 0; l < lanes; ++l)
        {
            const int k = k0 + l;
            copyValues (n, starts[l], in.scale[k], in, pulseWave, values);
            for (int i = 0; i < n; ++i)
                outMid[i] += values[i];
            if (stereo)
            {
                const float pan = 2.0f * (float) k / (float) (copies - 1) - 1.0f;
                for (int i = 0; i < n; ++i)
                    side[i] += values[i] * pan * o.width;
            }
        }
    }
}

} // namespace

void Oscillator::startDriftSegment() noexcept
{
    const float previous = driftState;
    driftState = CQ7OscMath::walkSegment (stream, previous);
    // The old end factor serves as the new start only if it was computed for this walk value and
    // this amount; a reset or a changed driftAmount can make it stale.
    const bool kept = previous == driftToState && driftAmount == driftToAmount;
    driftFactorFrom = kept ? driftFactorTo : CQ7OscMath::driftFactor (previous, driftAmount);
    driftFactorTo = CQ7OscMath::driftFactor (driftState, driftAmount);
    driftToState = driftState;
    driftToAmount = driftAmount;
    driftFactorStep = (driftFactorTo - driftFactorFrom) * CQ7OscMath::kDriftSlope;
    driftPosition = 0;
}

void Oscillator::driftFactors (int n, double* factors, int stride) noexcept
{
    using CQ7OscMath::kDriftSegment;
    n = std::clamp (n, 0, kMax);
    for (int i = 0; i < n;)
    {
        if (driftPosition <= 0 || driftPosition >= kDriftSegment)
            startDriftSegment();
        const int run = std::min (n - i, kDriftSegment - (int) driftPosition);
        const double from = driftFactorFrom, step = driftFactorStep;
        const int done = driftPosition;
        double* out = factors + (std::ptrdiff_t) i * stride;
        // Each factor comes from its position in the segment and not from a running sum, so
        // cutting the same samples into other chunk sizes gives the same values. The first lies
        // one step past the start factor.
        double at = (double) (done + 1);
        for (int j = 0; j < run; ++j, at += 1.0, out += stride)
            *out = from + step * at;
        driftPosition = done + run;
        i += run;
    }
}

void Oscillator::resetDrift() noexcept
{
    driftState = 0.0f;
    driftFactorFrom = 1.0;
    driftFactorStep = 0.0;
    driftPosition = 0;
}

void Oscillator::resetPhases() noexcept
{
    for (int k = 0; k < kMaxCopies; ++k)
    {
        phase[k] = kCopyOffset * k;
        syncPending[k] = false;
        syncCarry[k] = 0.0f;
    }
}

void Oscillator::resetRunningState() noexcept
{
    resetPhases();
    std::fill (std::begin (triState), std::end (triState), 0.0f);
    resetDrift();
}

void Oscillator::clearSyncFrom (int first) noexcept
{
    // A copy that is not rendered keeps its waiting correction, which would otherwise be added
    // when the count grows again.
    for (int k = std::max (first, 0); k < kMaxCopies; ++k)
    {
        syncPending[k] = false;
        syncCarry[k] = 0.0f;
    }
}

void Oscillator::renderChunk (int n, const float* freqIn, const float* pwIn, const float* wtPosIn, bool perSample,
                              const unsigned char* syncIn, float* outMid, float* outSide, unsigned char* syncOut,
                              float* syncFracOut, const float* syncFracIn) noexcept
{
    n = std::clamp (n, 0, kMax);
    if (n == 0)
        return;

    ChunkInputs in;
    readInputs (*this, n, freqIn, pwIn, wtPosIn, perSample, in);
    const int copies = detuneCopies();
    // Turns hertz into cycles per sample with one product: 440 Hz at 48 kHz and ratio 1 give about
    // 0.00917.
    for (int k = 0; k < copies; ++k)
        in.scale[k] = ratio[k] / sampleRate;

    // Outputs and sync inputs.
    std::fill (outMid, outMid + n, 0.0f);
    float side[kMax];
    std::fill (side, side + n, 0.0f);
    const bool stereo = width > 0.0f && copies >= 2;
    bool anySync = false;
    if (syncIn != nullptr)
        for (int i = 0; i < n && ! anySync; ++i)
            anySync = syncIn[i] != 0;

    unsigned char markScratch[kMax];
    float fracScratch[kMax];
    // Local buffers replace absent outputs so the loops need no null test. The outputs must not
    // share memory with the sync inputs, because they are cleared before the phase pass reads
    // those.
    unsigned char* wrapOut = syncOut != nullptr ? syncOut : markScratch;
    float* wrapFrac = syncFracOut != nullptr ? syncFracOut : fracScratch;
    std::fill (wrapOut, wrapOut + n, (unsigned char) 0);
    std::fill (wrapFrac, wrapFrac + n, 0.0f);

    const Wavetable* bank = wave == wavetable ? &Wavetable::instance() : nullptr;
    const int tableIndex = std::clamp ((int) table, 0, Wavetable::kTables - 1);
    const WaveShaping shaping = shapingFor (warp, symmetry);

    const bool lanes = plainCopies (*this, copies, anySync);
    if (lanes)
        renderCopyLanes (*this, n, copies, in, stereo, outMid, side, wrapOut, wrapFrac);

    CopyPass pass;
    double* start = pass.start;
    double* inc = pass.inc;
    double* before = pass.before;
    float* mark = pass.mark;
    const float* corr = pass.corr;
    const double* F = in.F;
    const float* pw = in.pw;
    for (int k = 0; k < (lanes ? 0 : copies); ++k)
    {
        const double offset = kCopyOffset * k;

        // Phase pass.
        double ph = phase[k];
        for (int i = 0; i < n; ++i)
        {
            start[i] = ph;
            inc[i] = F[i] * in.scale[k];
            ph += inc[i];
            if (ph >= 1.0)
            {
                ph -= 1.0;
                if (k == 0)
                {
                    wrapOut[i] = 1;
                    wrapFrac[i] = inc[i] > 0.0 ? std::clamp ((float) (ph / inc[i]), 0.0f, 1.0f) : 0.0f;
                }
            }
            if (anySync)
            {
                if (syncIn[i] == 0)
                {
                    mark[i] = -1.0f;
                }
                else
                {
                    // The old phase runs for 1 - r of the period, then the new one runs for r from
                    // the copy's offset: start 0.9, increment 0.04 and r = 0.25 give before = 0.93
                    // and a next phase of 0.01 plus the offset.
                    const float r = std::clamp (syncFracIn != nullptr ? syncFracIn[i] : 0.0f, 0.0f, 1.0f);
                    double b = start[i] + (1.0 - (double) r) * inc[i];
                    if (b >= 1.0)
                        b -= 1.0;
                    before[i] = b;
                    mark[i] = r;
                    ph = inc[i] * (double) r + offset;
                }
            }
        }
        phase[k] = ph;

        // Sync corrections: the step of every reset, spread over the reset sample and the next.
        const bool corrections = anySync || syncCarry[k] != 0.0f || syncPending[k];
        // Also needed without a sync in this chunk when the previous one ended on a reset. It must
        // follow the phase pass, whose start, inc, before and mark it reads.
        if (corrections)
            syncCorrections (*this, k, n, in, anySync, bank, tableIndex, shaping, pass);

        // Waveform, corrections, mix.
        const float pan = stereo ? 2.0f * (float) k / (float) (copies - 1) - 1.0f : 0.0f;
        float lastFk = -1.0f;
        int mip = 0;
        for (int i = 0; i < n; ++i)
        {
            const double p = start[i];
            const double dt = inc[i];
            const bool corrected = corrections && corr[i] != 0.0f;
            float v = 0.0f;
            switch (wave)
            {
                case saw:
                    v = (float) (2.0 * p - 1.0) - polyBlep (p, dt);
                    break;
                case pulse:
                case triangle:
                {
                    double q = p + (1.0 - (double) pw[i]);
                    if (q >= 1.0)
                        q -= 1.0;
                    v = rectangle (p, pw[i]) + polyBlep (p, dt) - polyBlep (q, dt);
                    if (wave == triangle)
                    {
                        // The sync correction enters before the integration because it smooths the
                        // pulse, not the triangle; the triangle is therefore left out where corr
                        // is added below.
                        float sq = v;
                        if (corrected)
                            sq += corr[i];
                        // A pulse has a mean of 2 pw - 1, e.g. 0.5 for a width of 0.75, which the
                        // integrator would otherwise build up into a large offset.
                        if (pw[i] != 0.5f)
                            sq -= 2.0f * pw[i] - 1.0f;
                        // At dt = 0.01 the 50 samples of a half cycle add 50 * 0.04 = 2, a full
                        // swing from -1 to 1. The 0.999 leak lets an offset fade instead of
                        // staying for good.
                        v = 0.999f * triState[k] + 4.0f * (float) dt * sq;
                        triState[k] = v;
                    }
                    break;
                }
                case wavetable:
                {
                    const float fk = (float) (F[i] * ratio[k]);
                    if (fk != lastFk)
                    {
                        mip = mipFor (sampleRate, shaping.stretch, fk);
                        lastFk = fk;
                    }
                    const double dtw = shaping.symOn
                                           ? std::min (0.4 * std::min (shaping.symPoint, 1.0 - shaping.symPoint),
                                                       (double) fk / sampleRate)
                                           : 0.0;
                    v = bank->sampleCore (tableIndex, in.position[i], p, mip, shaping.shaping, dtw);
                    break;
                }
                default:
                    break;
            }
            if (corrected && wave != triangle)
                v += corr[i];

            outMid[i] += v;
            if (stereo)
                side[i] += v * pan * width;
        }
    }

    // Unused copies restart aligned when the count grows.
    if (anySync && copies < kMaxCopies)
        for (int k = copies; k < kMaxCopies; ++k)
            phase[k] = kCopyOffset * k;

    // Whether this chunk's wave can carry a DC offset.
    asymmetric = false;
    if (wave == pulse)
    {
        // For a pulse readInputs fills pw for every sample, so the whole chunk can be tested. A
        // triangle leaves the flag false, its mean having been subtracted before the integration.
        for (int i = 0; i < n && ! asymmetric; ++i)
            asymmetric = pw[i] != 0.5f;
    }
    else if (wave == wavetable)
    {
        asymmetric = std::abs (warp - 0.5f) > 0.001f || std::abs (symmetry - 0.5f) > 0.001f;
    }

    // Equal-power sum of the copies.
    const float gain = 1.0f / std::sqrt ((float) copies);
    // Four copies are scaled by 0.5. Without stereo the side buffer is still zero, so outSide
    // receives silence and not old data.
    for (int i = 0; i < n; ++i)
    {
        outMid[i] *= gain;
        if (outSide != nullptr)
            outSide[i] = side[i] * gain;
    }
}
