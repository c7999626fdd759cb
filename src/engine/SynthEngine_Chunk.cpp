// One part's chunk: the voices' first phase, FM, the two filter passes and their routing, then
// the back end (drive, voice mix, guard, soft clip, level follower, effects, width and gain,
// sound-switch fade, output). Runs on the audio thread or on the one worker rendering the part.

#include "engine/SynthEngine.h"

#include "dsp/CQ7SoftClip.h"
#include "dsp/voice/CQ7ChunkRoute.h"
#include "dsp/voice/CQ7SimdWide.h"
#include "dsp/voice/FMBatch.h"
#include "dsp/voice/LadderBatch.h"
#include "engine/CQ7ChunkScan.h"
#include "engine/CQ7FxChain.h"
#include "engine/CQ7Output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using CQ7ChunkRoute::kChunkStartBit;
using CQ7ChunkRoute::kPanBit;
using CQ7ChunkRoute::kSideBit;
constexpr float kVoiceGain = 0.31622776f;       // -10 dB per voice
constexpr float kMidSideToStereo = 0.35355339f; // 1 / (2 sqrt 2)
constexpr float kFoldThreshold = 0.01f;
constexpr float kAudibleThreshold = 1e-4f;

// Keeps a linear state pair of the two drives continuous when a voice's drive stage changes how
// it splits the signal: mono through the second drive (0), mid and side apart (1), left and right
// driven (2).
void convertStatePair (float& first, float& second, int from, int to) noexcept
{
    const float f = first, s = second;
    if (to == 0 && from == 2)
    {
        second = (s + f) * 0.5f;
    }
    else if (to == 1 && from == 2)
    {
        second = (s + f) * 0.5f;
        first = (s - f) * 0.5f;
    }
    else if (to == 1 && from == 0)
    {
        first = 0.0f;
    }
    else if (to == 2 && from == 1)
    {
        second = s + f;
        first = s - f;
    }
    else if (to == 2 && from == 0)
    {
        first = s;
    }
}

// The tone filters and the offset trackers; a first drive that sat idle in mono takes the second
// one's offset fade, so both channels remove the offset alike.
void convertDriveStates (Drive& first, Drive& second, int from, int to) noexcept
{
    convertStatePair (first.toneState, second.toneState, from, to);
    convertStatePair (first.dcState, second.dcState, from, to);
    if (from == 0)
    {
        first.dcFade = second.dcFade;
        first.dcHold = second.dcHold;
    }
}

// The usual chunk length, for which the flag scan gets a loop of known length.
constexpr int kUsualChunk = 32;

// Whether n route flags from a run's start on have no side, pan or chunk start bit, the run's own
// chunk start left out: eight at a time, what is left over ORed into the first byte.
inline bool flagsPlain (const std::uint8_t* flags, int n) noexcept
{
    constexpr std::uint8_t kNotPlain = kSideBit | kPanBit | kChunkStartBit;
    constexpr std::uint64_t kNotPlainBytes = 0x0101010101010101ull * kNotPlain;
    const std::uint8_t firstBytes[8] { (std::uint8_t) ~kChunkStartBit, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff };
    std::uint64_t keep = 0;
    std::memcpy (&keep, firstBytes, sizeof (keep));
    std::uint64_t wide = 0;
    int j = 0;
    for (; j + 8 <= n; j += 8)
    {
        std::uint64_t word;
        std::memcpy (&word, flags + j, sizeof (word));
        wide |= word & keep;
        keep = ~(std::uint64_t) 0;
    }
    for (; j < n; ++j)
        wide |= j == 0 ? (std::uint8_t) (flags[j] & ~kChunkStartBit) : flags[j];
    return (wide & kNotPlainBytes) == 0;
}

// Whether a voice's samples from..end (one control chunk) pass its drives untouched: mono, no
// fold, no pan, the drive neither ramping nor driving, its tone flat and no offset correction
// left. The per-sample loop would then only scale each sample. Inlined: it runs for every voice of
// every chunk.
[[gnu::always_inline]] inline bool plainRun (const SynthVoice& v, int from, int end, float fold) noexcept
{
    const Drive& d = v.drive2;
    const bool neutral = v.drive1.rampLeft == 0 && d.rampLeft == 0 && ! (d.factor >= 2 && (d.wet > 0.0f || d.active)) &&
                         d.amount <= 0.0f && d.tone == 0.5f && d.dcState == 0.0f && ! (fold > kFoldThreshold);
    if (! neutral)
        return false;
    // The usual whole chunk scans with a loop of known length.
    const int n = end - from;
    return n == kUsualChunk ? flagsPlain (v.routeFlags + from, kUsualChunk) : flagsPlain (v.routeFlags + from, n);
}

// |x| by its bits, as std::abs gives it.
CQ7_LANES_INLINE CQ7Simd::F8 absLanes (CQ7Simd::F8 x) noexcept
{
    CQ7Simd::RawN<8>::I bits;
    std::memcpy (&bits, &x.v, sizeof (bits));
    bits &= 0x7fffffff;
    std::memcpy (&x.v, &bits, sizeof (bits));
    return x;
}

// A plain run's samples of one voice, eight at a time: the trim, envelope and volume gains, the
// level its peak follower hears, and the sums into the buses (the voices still add in slot order,
// so every bus sample sums them as the sample loop does). Returns the run's last side sample.
CQ7_WIDE_CLONES float mixPlainLanes (const float* in, const float* amp, const float* volume, float level, int n,
                                     float* busMid, float* busSide, float (*peakIn)[VoicePool::kSlots],
                                     int slot) noexcept
{
    using CQ7Simd::F8;
    const bool trim = level != 1.0f;
    int i = 0;
    F8 side = F8::zero();
    for (; i + 8 <= n; i += 8)
    {
        F8 a = F8::load (in + i);
        if (trim)
            a = a * level;
        a = a * F8::load (amp + i);
        const F8 g = F8::load (volume + i) * kVoiceGain;
        const F8 mid = a * g;
        side = 0.0f * g;
        const F8 peak = absLanes (mid) + absLanes (side);
        for (int k = 0; k < 8; ++k)
            peakIn[i + k][slot] = peak[k];
        (F8::load (busMid + i) + mid).store (busMid + i);
        (F8::load (busSide + i) + side).store (busSide + i);
    }
    float last = side[7];
    for (; i < n; ++i)
    {
        float a = in[i];
        if (trim)
            a *= level;
        a *= amp[i];
        const float g = volume[i] * kVoiceGain;
        const float mid = a * g;
        last = 0.0f * g;
        peakIn[i][slot] = std::abs (mid) + std::abs (last);
        busMid[i] += mid;
        busSide[i] += last;
    }
    return last;
}

// The drive state the per-sample loop's mono path leaves over a plain run (plainRun): mono, the
// first drive following the second, nothing primed.
void plainRunState (SynthVoice& v) noexcept
{
    if (v.driveChannelMode != 0)
    {
        convertDriveStates (v.drive1, v.drive2, v.driveChannelMode, 0);
        v.driveChannelMode = 0;
    }
    v.drive2.upPrimed = false;
    v.drive2.quadPrimed = false;
    v.drive1.upPrimed = false;
    v.drive1.quadPrimed = false;
    v.drive1.active = v.drive2.active;
}

// The per-sample loop's mono path over a plain run (plainRun): the drive passes each sample, so
// only the trim, envelope and volume gains act; the first drive follows the second as it would.
void mixPlainRun (SynthVoice& v, int from, int end, float level, float* busMid, float* busSide,
                  float (*peakIn)[VoicePool::kSlots], int slot) noexcept
{
    plainRunState (v);
    const int n = end - from;
    if (n > 0)
        v.secondChannelOut = mixPlainLanes (v.filter1OutA + from, v.ampGainBuf + from, v.volumeBuf + from, level, n,
                                            busMid + from, busSide + from, peakIn + from, slot);
}

// A voice whose whole chunk is one plain run, waiting to be mixed with the others.
struct PlainVoice
{
    const float* in;
    const float* amp;
    const float* volume;
    float level;
    int slot;
};

// The eight columns of an 8 x 8 block of rows: cols[l][j] = rows[j][l].
CQ7_LANES_INLINE void transposeRows (const CQ7Simd::F8* rows, CQ7Simd::F8* cols) noexcept
{
    using V = CQ7Simd::RawN<8>::F;
    using I = CQ7Simd::RawN<8>::I;
    V a[8], b[8];
    for (int r = 0; r < 8; r += 2)
    {
        a[r] = __builtin_shuffle (rows[r].v, rows[r + 1].v, (I) { 0, 8, 1, 9, 4, 12, 5, 13 });
        a[r + 1] = __builtin_shuffle (rows[r].v, rows[r + 1].v, (I) { 2, 10, 3, 11, 6, 14, 7, 15 });
    }
    for (int q = 0; q < 8; q += 4)
        for (int u = 0; u < 2; ++u)
        {
            b[q + 2 * u] = __builtin_shuffle (a[q + u], a[q + u + 2], (I) { 0, 1, 8, 9, 4, 5, 12, 13 });
            b[q + 2 * u + 1] = __builtin_shuffle (a[q + u], a[q + u + 2], (I) { 2, 3, 10, 11, 6, 7, 14, 15 });
        }
    for (int l = 0; l < 4; ++l)
    {
        cols[l].v = __builtin_shuffle (b[l], b[l + 4], (I) { 0, 1, 2, 3, 8, 9, 10, 11 });
        cols[l + 4].v = __builtin_shuffle (b[l], b[l + 4], (I) { 4, 5, 6, 7, 12, 13, 14, 15 });
    }
}

// Eight samples of one plain voice from sample i on: its contribution to the buses, and the level
// its peak follower hears (returned).
CQ7_LANES_INLINE CQ7Simd::F8 plainSamples (const PlainVoice& p, int i, CQ7Simd::F8& mid, CQ7Simd::F8& side) noexcept
{
    using CQ7Simd::F8;
    F8 a = F8::load (p.in + i);
    if (p.level != 1.0f)
        a = a * p.level;
    a = a * F8::load (p.amp + i);
    const F8 g = F8::load (p.volume + i) * kVoiceGain;
    const F8 m = a * g;
    const F8 s = 0.0f * g;
    mid = mid + m;
    side = side + s;
    return absLanes (m) + absLanes (s);
}

// mixPlainLanes for voices that all run the same n samples, eight samples of every voice at a
// time: the buses stay in registers while the voices add to them in slot order, so every bus
// sample sums as the voice-by-voice mix does. Eight voices in consecutive slots leave their
// peak levels as rows of eight slots (transposed in registers); the others lane by lane.
CQ7_WIDE_CLONES void mixPlainBatch (const PlainVoice* voices, int count, int n, float* busMid, float* busSide,
                                    float (*peakIn)[VoicePool::kSlots]) noexcept
{
    using CQ7Simd::F8;
    bool rowOfEight[VoicePool::kSlots] {};
    for (int k = 0; k + 8 <= count; ++k)
        rowOfEight[k] = voices[k + 7].slot - voices[k].slot == 7;
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        F8 mid = F8::load (busMid + i);
        F8 side = F8::load (busSide + i);
        for (int k = 0; k < count;)
        {
            if (rowOfEight[k])
            {
                F8 peaks[8], rows[8];
                for (int u = 0; u < 8; ++u)
                    peaks[u] = plainSamples (voices[k + u], i, mid, side);
                transposeRows (peaks, rows);
                const int slot = voices[k].slot;
#pragma GCC unroll 8
                for (int q = 0; q < 8; ++q)
                    std::memcpy (peakIn[i + q] + slot, &rows[q].v, sizeof (rows[q].v));
                k += 8;
                continue;
            }
            const PlainVoice& p = voices[k];
            const F8 peak = plainSamples (p, i, mid, side);
            for (int q = 0; q < 8; ++q)
                peakIn[i + q][p.slot] = peak[q];
            ++k;
        }
        mid.store (busMid + i);
        side.store (busSide + i);
    }
    for (; i < n; ++i)
        for (int k = 0; k < count; ++k)
        {
            const auto& p = voices[k];
            float a = p.in[i];
            if (p.level != 1.0f)
                a *= p.level;
            a *= p.amp[i];
            const float g = p.volume[i] * kVoiceGain;
            const float mid = a * g;
            const float side = 0.0f * g;
            peakIn[i][p.slot] = std::abs (mid) + std::abs (side);
            busMid[i] += mid;
            busSide[i] += side;
        }
}

// Whether a voice's whole chunk is one plain run with its drives already at their amounts (so
// setting their targets would change nothing); the run's trim in `level`.
bool wholePlain (const SynthVoice& v, float& level) noexcept
{
    const int n = v.chunkLength;
    if ((v.routeFlags[0] & kChunkStartBit) == 0 || v.chunkLen[0] < n)
        return false;
    const float drive = std::clamp (v.chunkDrive[0], 0.0f, 1.0f);
    const Drive& first = v.drive1;
    const Drive& second = v.drive2;
    if (first.rampLeft != 0 || second.rampLeft != 0 || ! (drive == first.amount) || ! (drive == second.amount))
        return false;
    level = v.chunkTrim[0];
    return plainRun (v, 0, n, v.chunkFold[0]);
}

// The voices' output peaks over the chunk from the levels the mix left in peakInputs: each voice's
// decaying maximum sample by sample, the voices side by side in lanes.
void followPeaks (VoicePool& pool) noexcept
{
    static_assert (VoicePool::kSlots == ControlLanes::kLanes);
    alignas (64) float peaks[VoicePool::kSlots], decays[VoicePool::kSlots];
    alignas (64) int lengths[VoicePool::kSlots];
    int longest = 0;
    for (int s = 0; s < VoicePool::kSlots; ++s)
    {
        const auto& v = pool.slots[s].voice;
        peaks[s] = v.outputPeak;
        decays[s] = v.outputPeakDecay;
        lengths[s] = std::max ((int) v.chunkLength, 0);
        longest = std::max (longest, lengths[s]);
    }
    if (longest == 0)
        return;
    ControlLanes::followPeaks (peaks, decays, lengths, pool.peakInputs, longest);
    for (int s = 0; s < VoicePool::kSlots; ++s)
        if (lengths[s] > 0)
            pool.slots[s].voice.outputPeak = peaks[s];
}

// The steady output stage eight samples at a time, as the sample loop in partOutput computes it;
// returns how many samples it did. Every level is at least +0, so the lanes' running maxima and
// their final maximum equal the sample loop's running peak.
CQ7_WIDE_CLONES int steadyOutputLanes (const float* left, const float* right, int n, float width, float gain,
                                       float gainLeft, float gainRight, float* outLeft, float* outRight,
                                       float& peak) noexcept
{
    using CQ7Simd::F8;
    if (n < 8)
        return 0;
    F8 peaks = F8::broadcast (peak);
    int j = 0;
    for (; j + 8 <= n; j += 8)
    {
        const F8 x = F8::load (left + j), y = F8::load (right + j);
        const F8 m = (x + y) * 0.5f;
        const F8 s = (x - y) * 0.5f * width;
        const F8 l = (m + s) * gain * gainLeft;
        const F8 r = (m - s) * gain * gainRight;
        const F8 al = absLanes (l), ar = absLanes (r);
        const F8 louder = CQ7Simd::select (al < ar, ar, al);
        peaks = CQ7Simd::select (peaks < louder, louder, peaks);
        l.store (outLeft + j);
        r.store (outRight + j);
    }
    for (int k = 0; k < 8; ++k)
        peak = std::max (peak, peaks[k]);
    return j;
}

// Mid and side to stereo over n samples with the level the follower hears, eight at a time as the
// sample loop computes them; returns whether every sample lies within limit (CQ7ChunkScan::allWithin).
CQ7_WIDE_CLONES bool stereoLanes (float* left, float* right, const float* side, float* heard, int n,
                                  float limit) noexcept
{
    using CQ7Simd::F8;
    int j = 0;
    for (; j + 8 <= n; j += 8)
    {
        const F8 m = F8::load (left + j), s = F8::load (side + j);
        const F8 l = (m + s) * kMidSideToStereo, r = (m - s) * kMidSideToStereo;
        l.store (left + j);
        r.store (right + j);
        ((absLanes (l) + absLanes (r)) * 0.5f).store (heard + j);
    }
    for (; j < n; ++j)
    {
        const float m = left[j], s = side[j];
        const float l = (m + s) * kMidSideToStereo, r = (m - s) * kMidSideToStereo;
        left[j] = l;
        right[j] = r;
        heard[j] = (std::abs (l) + std::abs (r)) * 0.5f;
    }
    return CQ7ChunkScan::allWithin (left, right, n, limit);
}

// The part's level follower over a chunk's levels: one step a sample, four to a loop pass.
float followLevel (const float* heard, int n, float follower, float attack, float release) noexcept
{
    const auto step = [attack, release] (float f, float x) { return f + (x - f) * (x > f ? attack : release); };
    int j = 0;
    for (; j + 4 <= n; j += 4)
    {
        follower = step (follower, heard[j]);
        follower = step (follower, heard[j + 1]);
        follower = step (follower, heard[j + 2]);
        follower = step (follower, heard[j + 3]);
    }
    for (; j < n; ++j)
        follower = step (follower, heard[j]);
    return follower;
}

} // namespace

void SynthEngine::renderPartChunk (PartRun& run) noexcept
{
    auto& part = *run.part;
    auto& pool = part.pool;
    const int n = run.chunkLength;

    pool.envFollow = std::clamp (4.0f * part.levelFollower, 0.0f, 1.0f);
    pool.renderPhase1 (n, run.busLeft);

    // FM: whole-chunk ranges go to the four-lane batch and are finished after it; a partial
    // range renders at once.
    int fmCount = 0;
    for (auto& slot : pool.slots)
    {
        auto& v = slot.voice;
        if (v.fmBatchState == SynthVoice::fmWhole)
        {
            part.fmJobs[fmCount++] = FMBatch::jobFor (v.fm, v.fmOutBuf, v.chunkLength);
            v.fmBatchState = SynthVoice::fmQueued;
        }
        else if (v.fmBatchState == SynthVoice::fmPartial)
        {
            v.fmRunScalar (v.fmRangeBegin, v.fmRangeEnd);
            FMBatch::tally (FMBatch::statsForTests().partialRanges, 1);
            v.fmBatchState = SynthVoice::fmNone;
            v.fmRangeBegin = v.fmRangeEnd = 0;
        }
    }
    part.fmBatch.run (part.fmJobs, fmCount, part.fmOrder);
    pool.phase1cFinishFm();

    // Filter pass A: filter 1 of both channels of every voice in the chunk.
    int count = 0;
    for (auto& slot : pool.slots)
    {
        auto& v = slot.voice;
        if (v.chunkLength <= 0)
            continue;
        LadderBatch::appendJob (part.filterJobs, count, v.filter1L, v.preFilterA, v.coefTrack1L, v.filter1OutA, nullptr,
                                v.chunkLength, 1);
        LadderBatch::appendJob (part.filterJobs, count, v.filter1R, v.preFilterB, v.coefTrack1R, v.filter1OutB,
                                v.side1Marks, v.chunkLength, v.windowSummary[1]);
    }
    LadderBatch::runAll (part.filterJobs, count, part.filterOrder);

    // Filter pass B.
    count = 0;
    pool.phase2CollectB (part.filterJobs, count);
    LadderBatch::runAll (part.filterJobs, count, part.filterOrder);

    pool.combineRouting();

    partChunkBack (run);
}

void SynthEngine::partChunkVoices (PartRun& run) noexcept
{
    auto& pool = run.part->pool;
    // Voices whose whole chunk is plain wait in `plain` and mix together; a voice that is not
    // mixes the waiting ones first, so the buses still take the voices in slot order.
    PlainVoice plain[VoicePool::kSlots];
    int plainCount = 0, plainLength = 0;
    const auto mixWaiting = [&]
    {
        if (plainCount > 0)
            mixPlainBatch (plain, plainCount, plainLength, run.busLeft, pool.busSide, pool.peakInputs);
        plainCount = 0;
    };
    for (int slotIndex = 0; slotIndex < VoicePool::kSlots; ++slotIndex)
    {
        auto& v = pool.slots[slotIndex].voice;
        auto* peakIn = pool.peakInputs;
        if (v.chunkLength <= 0)
            continue;
        float plainLevel = 1.0f;
        if (plainBatchMix && wholePlain (v, plainLevel))
        {
            if (plainCount > 0 && plainLength != v.chunkLength)
                mixWaiting();
            plainRunState (v);
            // The last sample's side level, as the mix leaves it.
            v.secondChannelOut = 0.0f * (v.volumeBuf[v.chunkLength - 1] * kVoiceGain);
            plain[plainCount++] = { v.filter1OutA, v.ampGainBuf, v.volumeBuf, plainLevel, slotIndex };
            plainLength = v.chunkLength;
            continue;
        }
        mixWaiting();
        Drive& first = v.drive1;
        Drive& second = v.drive2;
        float fold = 0.0f, level = 1.0f;

        for (int j = 0; j < v.chunkLength; ++j)
        {
            const std::uint8_t f = v.routeFlags[j];
            float a = v.filter1OutA[j];
            const float b = (f & kSideBit) != 0 ? v.filter1OutB[j] : 0.0f;
            const float amp = v.ampGainBuf[j];

            if ((f & kChunkStartBit) != 0)
            {
                fold = v.chunkFold[j];
                level = v.chunkTrim[j];
                const float drive = std::clamp (v.chunkDrive[j], 0.0f, 1.0f);
                const int length = v.chunkLen[j];
                second.setAmountTarget (drive, length);
                first.setAmountTarget (drive, length);
                const int end = std::min (j + std::max (length, 1), v.chunkLength);
                if (plainRun (v, j, end, fold))
                {
                    mixPlainRun (v, j, end, level, run.busLeft, pool.busSide, peakIn, slotIndex);
                    j = end - 1;
                    continue;
                }
            }
            if (level != 1.0f)
                a *= level;

            int passes = 0;
            float foldLevel = 0.0f;
            if (fold > kFoldThreshold)
            {
                passes = (int) (2.0f * fold) + 1;
                foldLevel = (0.5f + 0.4f * fold) * amp;
            }

            second.advanceRamp();
            first.advanceRamp();

            int mode = 0;
            if ((f & kSideBit) != 0)
            {
                if (first.amount > 0.0f || second.amount > 0.0f || second.active)
                    mode = 2;
                else
                    mode = (fold > kFoldThreshold || first.active) ? 2 : 1;
            }
            if (mode != v.driveChannelMode)
            {
                convertDriveStates (first, second, v.driveChannelMode, mode);
                v.driveChannelMode = mode;
            }

            a *= amp;
            float mid = 0.0f, side = 0.0f;
            if (mode == 0)
            {
                mid = second.process (a, foldLevel, passes);
                first.upPrimed = false;
                first.quadPrimed = false;
                first.active = second.active;
            }
            else if (mode == 1)
            {
                mid = second.process (a, 0.0f, 0);
                side = first.process (b * amp, 0.0f, 0);
            }
            else
            {
                const float s = b * amp;
                const float l = second.process (a + s, foldLevel, passes);
                const float r = first.process (a - s, foldLevel, passes);
                mid = (l + r) * 0.5f;
                side = (l - r) * 0.5f;
            }

            const float g = v.volumeBuf[j] * kVoiceGain;
            mid *= g;
            side *= g;
            if ((f & kPanBit) != 0)
            {
                const float l = (mid + side) * v.panLBuf[j];
                const float r = (mid - side) * v.panRBuf[j];
                mid = (l + r) * 0.5f;
                side = (l - r) * 0.5f;
            }

            v.secondChannelOut = side;
            peakIn[j][slotIndex] = std::abs (mid) + std::abs (side);
            run.busLeft[j] += mid;
            pool.busSide[j] += side;
        }
    }
    mixWaiting();
    followPeaks (pool);
}

void SynthEngine::partChunkBack (PartRun& run) noexcept
{
    partChunkVoices (run);

    auto& part = *run.part;
    const int n = std::clamp (run.chunkLength, 0, CQ7Limits::kMaxChunkSamples);
    float* left = run.busLeft;
    float* right = run.chunkRight;
    const float* side = part.pool.busSide;

    // Mid and side to stereo with the level the follower hears; the guard and the soft clip only
    // act on a chunk that needs them.
    float heard[CQ7Limits::kMaxChunkSamples];
    if (! stereoLanes (left, right, side, heard, n, CQ7SoftClip::kKnee))
    {
        for (int j = 0; j < n; ++j)
        {
            float l = left[j], r = right[j];
            if (! std::isfinite (l))
            {
                l = 0.0f;
                part.nanFlags |= 2;
            }
            if (! std::isfinite (r))
            {
                r = 0.0f;
                part.nanFlags |= 2;
            }
            l = CQ7SoftClip::apply (l);
            r = CQ7SoftClip::apply (r);
            left[j] = l;
            right[j] = r;
            heard[j] = (std::abs (l) + std::abs (r)) * 0.5f;
        }
    }
    part.levelFollower = followLevel (heard, n, part.levelFollower, part.attackCoef, part.releaseCoef);

    // Steady effects give the same samples over any split of the block: the chunk waits in the
    // part's output for the block's last one, and the effects and gains then run over the whole
    // block at once, so each unit's cost per call comes once a block instead of once a chunk.
    if (blockEffects && run.fx.steady && run.outLeft != nullptr && run.outRight != nullptr)
    {
        std::copy (left, left + n, run.outLeft + run.renderPos);
        std::copy (right, right + n, run.outRight + run.renderPos);
        run.renderPos += n;
        if (run.renderPos >= run.blockEnd)
        {
            const int length = run.renderPos;
            CQ7FxChain::processStretch (part, run.fx, run.outLeft, run.outRight, length);
            partOutput (run, run.outLeft, run.outRight, 0, length);
            finishPartBlock (run);
        }
        return;
    }

    CQ7FxChain::processStretch (part, run.fx, left, right, n);
    partOutput (run, left, right, run.renderPos, n);
    run.renderPos += n;
    if (run.renderPos >= run.blockEnd)
        finishPartBlock (run);
}

// Width, the output and mixer gains (ramped), the peak, the sound-switch fade and the output of
// n samples, written at `at` of the part's output (in place when left and right are there).
void SynthEngine::partOutput (PartRun& run, const float* left, const float* right, int at, int n) noexcept
{
    using SwitchState = SynthPart::SwitchState;
    auto& part = *run.part;
    const auto state = part.switchState.load (std::memory_order_relaxed);
    const auto& ramp = part.gainRamp;
    if (state != SwitchState::idle || ramp.ramping())
    {
        partChunkFade (run, left, right, at, n);
        return;
    }

    // Steady gains and no fade: the same arithmetic without the per-sample state.
    const float width = run.fx.width;
    const bool toOutput = run.outLeft != nullptr && run.outRight != nullptr;
    const float gain = ramp.gain (0), gainLeft = ramp.gain (1), gainRight = ramp.gain (2);
    float peak = run.blockPeak;
    float* outLeft = toOutput ? run.outLeft + at : nullptr;
    float* outRight = toOutput ? run.outRight + at : nullptr;
    int j = 0;
    if (toOutput)
        j = steadyOutputLanes (left, right, n, width, gain, gainLeft, gainRight, outLeft, outRight, peak);
    for (; j < n; ++j)
    {
        const float m = (left[j] + right[j]) * 0.5f;
        const float s = (left[j] - right[j]) * 0.5f * width;
        const float l = (m + s) * gain * gainLeft;
        const float r = (m - s) * gain * gainRight;
        peak = std::max (peak, std::max (std::abs (l), std::abs (r)));
        if (toOutput)
        {
            outLeft[j] = l;
            outRight[j] = r;
        }
    }
    run.blockPeak = peak;
}

// The part's block is complete: its audibility and peak for the block.
void SynthEngine::finishPartBlock (PartRun& run) noexcept
{
    run.rendering = false;
    run.part->audible.store (run.blockPeak > kAudibleThreshold, std::memory_order_relaxed);
    auto& peak = partPeaks[(size_t) run.partIndex];
    if (run.blockPeak > 0.0f && run.blockPeak > peak.load (std::memory_order_relaxed))
        peak.store (run.blockPeak, std::memory_order_relaxed);
}

// Width, the ramped gains and the sound-switch fade, sample by sample.
void SynthEngine::partChunkFade (PartRun& run, const float* left, const float* right, int at, int n) noexcept
{
    using SwitchState = SynthPart::SwitchState;
    auto& part = *run.part;
    auto state = part.switchState.load (std::memory_order_relaxed);
    auto& ramp = part.gainRamp;
    const float width = run.fx.width;
    const bool toOutput = run.outLeft != nullptr && run.outRight != nullptr;
    for (int j = 0; j < n; ++j)
    {
        ramp.advance();
        const float gain = ramp.gain (0), gainLeft = ramp.gain (1), gainRight = ramp.gain (2);
        const float m = (left[j] + right[j]) * 0.5f;
        const float s = (left[j] - right[j]) * 0.5f * width;
        float l = (m + s) * gain;
        float r = (m - s) * gain;
        run.blockPeak = std::max ({ run.blockPeak, std::abs (l * gainLeft), std::abs (r * gainRight) });

        float g = 1.0f;
        if (state == SwitchState::fadingOut)
        {
            part.switchGain -= part.switchOutStep;
            if (part.switchGain <= 0.0f)
            {
                part.switchGain = 0.0f;
                state = SwitchState::silent;
                g = 0.0f;
            }
            else
            {
                g = part.switchGain;
            }
        }
        else if (state == SwitchState::silent)
        {
            g = 0.0f;
        }
        else if (state == SwitchState::fadingIn)
        {
            part.switchFadeIn += part.switchInStep;
            if (part.switchFadeIn >= 1.0f)
            {
                part.switchGain = part.switchFadeIn = 1.0f;
                state = SwitchState::idle;
            }
            else
            {
                part.switchGain = part.switchFadeIn * part.switchFadeIn;
                g = part.switchGain;
            }
        }
        l *= g;
        r *= g;
        if (toOutput)
        {
            run.outLeft[at + j] = l * gainLeft;
            run.outRight[at + j] = r * gainRight;
        }
    }
    part.switchState.store (state, std::memory_order_relaxed);
}
