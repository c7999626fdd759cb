#include "dsp/voice/Oscillator.h"

#include "dsp/voice/CQ7VoiceRandom.h"
#include "dsp/voice/Wavetable.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr int kMax = CQ7Limits::kMaxChunkSamples;
constexpr double kCopyOffset = 0.01;
constexpr double kCentsToLog = 0.0005776226504666211; // ln 2 / 1200

// e^x by its Taylor polynomial to x^6: the drift never moves more than 15 cents.
double expPoly (double x) noexcept
{
    return 1.0 + x + x * x / 2.0 + x * x * x / 6.0 + x * x * x * x / 24.0 + x * x * x * x * x / 120.0 +
           x * x * x * x * x * x / 720.0;
}

// Two-sample polynomial band-limited step residual at phase x for increment dt.
float polyBlep (double x, double dt) noexcept
{
    if (dt > x)
    {
        const double t = x / dt;
        return (float) (2.0 * t - t * t - 1.0);
    }
    if (x > 1.0 - dt)
    {
        const double t = (x - 1.0) / dt;
        return (float) (t * t + 2.0 * t + 1.0);
    }
    return 0.0f;
}

float rectangle (double p, float pw) noexcept
{
    return pw > p ? 1.0f : -1.0f;
}

struct WaveShaping
{
    Wavetable::Shaping shaping;
    double stretch = 1.0;
    double symPoint = 0.5;
    bool symOn = false;
};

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
    return Wavetable::mipForRoom (0.5 * sampleRate / std::max (stretch * (double) fk, 1.0));
}

float tableValue (const Wavetable& bank, int table, float position, double phase, double sampleRate,
                  const WaveShaping& w, float fk) noexcept
{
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
};

// One unison copy's phases, increments and sync corrections over the chunk.
struct CopyPass
{
    double start[kMax], inc[kMax], before[kMax];
    float mark[kMax], corr[kMax];
};

void readInputs (Oscillator& o, int n, const float* freqIn, const float* pwIn, const float* wtPosIn, bool perSample,
                 ChunkInputs& in) noexcept
{
    const float top = (float) (0.45 * o.sampleRate);
    for (int i = 0; i < n; ++i)
    {
        const int src = perSample ? i : 0;
        in.F[i] = (double) std::clamp (freqIn[src], 0.01f, top);
        in.pw[i] = std::clamp (pwIn[src], 0.05f, 0.95f);
        in.position[i] = wtPosIn != nullptr ? std::clamp (wtPosIn[src], 0.0f, 1.0f) : o.wtPosition;
    }
    o.freq = (float) in.F[n - 1];
    o.pulseWidth = in.pw[n - 1];
    o.wtPosition = in.position[n - 1];

    // Drift: one slow random walk shared by all copies.
    if (o.driftAmount > 0.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            const float b = CQ7VoiceRandom::nextBipolar (o.stream);
            const float s = std::clamp ((b * 0.002f + o.driftState) * 0.9995f, -1.0f, 1.0f);
            o.driftState = s;
            const float cents = s * o.driftAmount * 15.0f;
            in.F[i] = (double) (float) in.F[i] * expPoly (cents * kCentsToLog);
        }
    }
}

int updateDetune (Oscillator& o) noexcept
{
    // Spread evenly over -spread..+spread cents.
    const int copies = std::clamp ((int) o.unisonCount, 1, Oscillator::kMaxCopies);
    if (copies != o.ratioCount || o.spread != o.ratioSpread)
    {
        if (copies == 1)
            o.ratio[0] = 1.0;
        else
            for (int k = 0; k < copies; ++k)
            {
                const float exponent = ((2.0f * (float) k / (float) (copies - 1)) - 1.0f) * o.spread / 1200.0f;
                o.ratio[k] = std::exp2 ((double) exponent);
            }
        o.ratioCount = copies;
        o.ratioSpread = o.spread;
    }
    return copies;
}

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
            const float b0 = (float) (2.0 * t - t * t - 1.0);
            if (o.wave == Oscillator::saw)
                carry += b0;
            else if (o.wave == Oscillator::pulse || o.wave == Oscillator::triangle)
                carry -= b0;
        }

        if (! anySync || pass.mark[i] < 0.0f)
        {
            pass.corr[i] = carry;
            carry = 0.0f;
            pending = false;
            continue;
        }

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
                edge (((double) pw[i] + 1.0 - p) / dt, 1.0f);
            }
        }

        float next;
        if (jump != 0.0f)
        {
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

} // namespace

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
    driftState = 0.0f;
}

void Oscillator::clearSyncFrom (int first) noexcept
{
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
    const int copies = updateDetune (*this);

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
    unsigned char* wrapOut = syncOut != nullptr ? syncOut : markScratch;
    float* wrapFrac = syncFracOut != nullptr ? syncFracOut : fracScratch;
    std::fill (wrapOut, wrapOut + n, (unsigned char) 0);
    std::fill (wrapFrac, wrapFrac + n, 0.0f);

    const Wavetable* bank = wave == wavetable ? &Wavetable::instance() : nullptr;
    const int tableIndex = std::clamp ((int) table, 0, Wavetable::kTables - 1);
    const WaveShaping shaping = shapingFor (warp, symmetry);

    CopyPass pass;
    double* start = pass.start;
    double* inc = pass.inc;
    double* before = pass.before;
    float* mark = pass.mark;
    const float* corr = pass.corr;
    const double* F = in.F;
    const float* pw = in.pw;
    for (int k = 0; k < copies; ++k)
    {
        const double offset = kCopyOffset * k;

        // Phase pass.
        double ph = phase[k];
        for (int i = 0; i < n; ++i)
        {
            start[i] = ph;
            inc[i] = F[i] * ratio[k] / sampleRate;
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
                        float sq = v;
                        if (corrected)
                            sq += corr[i];
                        if (pw[i] != 0.5f)
                            sq -= 2.0f * pw[i] - 1.0f;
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
        for (int i = 0; i < n && ! asymmetric; ++i)
            asymmetric = pw[i] != 0.5f;
    }
    else if (wave == wavetable)
    {
        asymmetric = std::abs (warp - 0.5f) > 0.001f || std::abs (symmetry - 0.5f) > 0.001f;
    }

    // Equal-power sum of the copies.
    const float gain = 1.0f / std::sqrt ((float) copies);
    for (int i = 0; i < n; ++i)
    {
        outMid[i] *= gain;
        if (outSide != nullptr)
            outSide[i] = side[i] * gain;
    }
}
