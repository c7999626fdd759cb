/*
 * Renders FM jobs in groups that share a sample count and an oversampling factor, one voice per
 * lane of an FMGroup. runGroups orders the jobs, cuts them into groups and hands each one either
 * to renderGroup, which gathers and scatters the voices on every call, or to renderKept, which
 * leaves their state in a slot between chunks. While a group is kept, the slot's voice list and
 * each voice's keeper name each other, and a lane is continued or written back only while both
 * agree. The width is picked at run time from what the CPU supports.
 */
#include "dsp/voice/FMBatch.h"

#include "dsp/voice/FMBlockRun.h"
#include "dsp/voice/FMGroup.h"
#include "dsp/voice/FMPairedRun.h"
#include "dsp/voice/FMVoice.h"

#include <algorithm>
#include <new>

namespace
{
// A group's chunk at its factor; `paired` where the clone has 32 vector registers.
template <int N, bool paired> CQ7_FM_LANES_INLINE void runChunk (FMGroup<N>& g, int samples, int factor)
{
    // Block form is tried at factor 4 only, and only when the group accepts this length; any
    // factor other than 4 or 2 ends up in run<1>.
    g.prepare (samples);
    if (factor == 4 && g.blockable (samples))
    {
        FMBlockRun<N> blocks;
        blocks.template run<4, paired> (g, samples);
    }
    else if (factor == 4)
        g.template run<4> (samples);
    else if (factor == 2)
        g.template run<2> (samples);
    else
        g.template run<1> (samples);
}

// One group's chunk: gathered, rendered, scattered back.
template <int N, bool paired = false>
CQ7_FM_LANES_INLINE void renderLanes (const FMJob* jobs, const int* lanes, int used, int samples, int factor)
{
    FMGroup<N> g;
    g.gather (jobs, lanes, used, factor);
    runChunk<N, paired> (g, samples, factor);
    g.scatter (samples, factor);
}

// A kept group's chunk in its slot: gathered where it is new, else resumed; kept at its end.
template <int N, bool paired = false>
CQ7_FM_LANES_INLINE void renderKeptLanes (void* slot, const FMJob* jobs, const int* lanes, int used, int samples,
                                          int factor, bool fresh)
{
    FMGroup<N>& g = *static_cast<FMGroup<N>*> (slot);
    if (fresh)
    {
        // The slot is plain bytes, so a group has to be constructed there before gather. No
        // destructor runs for the group it replaces, so FMGroup must not own anything that needs
        // releasing.
        new (slot) FMGroup<N>;
        g.gather (jobs, lanes, used, factor);
    }
    else
    {
        // The lanes already hold the state from the last chunk; gathering here would overwrite it
        // with the voices' older copies.
        g.resume (jobs, lanes);
    }
    runChunk<N, paired> (g, samples, factor);
    g.keep (samples, factor);
}

template <int N> CQ7_FM_LANES_INLINE void writeBackLanes (void* slot, std::uint32_t laneMask)
{
    static_cast<FMGroup<N>*> (slot)->writeBack (0, laneMask);
}

// Wider groups are compiled for the instruction sets that hold them in one register and chosen
// while running; sanitizer builds and other compilers keep four lanes. (Sixteen lanes in two AVX2
// registers measured several times slower than two groups of eight: the compiler spills them.)
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_ADDRESS__) &&             \
    ! defined(__SANITIZE_THREAD__)
#define CQ7_FM_WIDE 1
// May be called only when machineWidth returned 16, since the body can use any of the listed
// instruction sets and would fault on a CPU lacking one of them. The AVX2 functions need a width
// of at least 8 in the same way.
__attribute__ ((target ("avx512f,avx512dq,avx512bw,avx512vl"))) void renderLanes16 (const FMJob* jobs, const int* lanes,
                                                                                    int used, int samples, int factor)
{
    renderLanes<16, true> (jobs, lanes, used, samples, factor);
}

__attribute__ ((target ("avx512f,avx512dq,avx512bw,avx512vl"))) void
renderKept16 (void* slot, const FMJob* jobs, const int* lanes, int used, int samples, int factor, bool fresh)
{
    renderKeptLanes<16, true> (slot, jobs, lanes, used, samples, factor, fresh);
}

__attribute__ ((target ("avx512f,avx512dq,avx512bw,avx512vl"))) void writeBack16 (void* slot, std::uint32_t laneMask)
{
    writeBackLanes<16> (slot, laneMask);
}

__attribute__ ((target ("avx2"))) void renderLanes8 (const FMJob* jobs, const int* lanes, int used, int samples,
                                                     int factor)
{
    renderLanes<8> (jobs, lanes, used, samples, factor);
}

__attribute__ ((target ("avx2"))) void renderKept8 (void* slot, const FMJob* jobs, const int* lanes, int used,
                                                    int samples, int factor, bool fresh)
{
    renderKeptLanes<8> (slot, jobs, lanes, used, samples, factor, fresh);
}

__attribute__ ((target ("avx2"))) void writeBack8 (void* slot, std::uint32_t laneMask)
{
    writeBackLanes<8> (slot, laneMask);
}

// Eight lanes where the machine has AVX-512: the same code with 32 vector registers and mask
// registers, so the block loops keep their state in registers.
__attribute__ ((target ("avx512f,avx512dq,avx512bw,avx512vl"))) void renderLanes8w (const FMJob* jobs, const int* lanes,
                                                                                    int used, int samples, int factor)
{
    renderLanes<8, true> (jobs, lanes, used, samples, factor);
}

__attribute__ ((target ("avx512f,avx512dq,avx512bw,avx512vl"))) void
renderKept8w (void* slot, const FMJob* jobs, const int* lanes, int used, int samples, int factor, bool fresh)
{
    renderKeptLanes<8, true> (slot, jobs, lanes, used, samples, factor, fresh);
}

int machineWidth() noexcept
{
    // machineWidth runs from a static initialiser, so the CPU data is set up explicitly before it
    // is queried.
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq") &&
        __builtin_cpu_supports ("avx512bw") && __builtin_cpu_supports ("avx512vl"))
        return 16;
    if (__builtin_cpu_supports ("avx2"))
        return 8;
    return 4;
}
#else
int machineWidth() noexcept
{
    return 4;
}
#endif

void renderLanes4 (const FMJob* jobs, const int* lanes, int used, int samples, int factor)
{
    renderLanes<4> (jobs, lanes, used, samples, factor);
}

void renderKept4 (void* slot, const FMJob* jobs, const int* lanes, int used, int samples, int factor, bool fresh)
{
    renderKeptLanes<4> (slot, jobs, lanes, used, samples, factor, fresh);
}

void writeBack4 (void* slot, std::uint32_t laneMask)
{
    writeBackLanes<4> (slot, laneMask);
}

// Bytes of one kept group's slot: the widest group the machine runs.
std::size_t slotBytes (int width) noexcept
{
    std::size_t bytes = sizeof (FMGroup<4>);
    if (width >= 8)
        bytes = std::max (bytes, sizeof (FMGroup<8>));
    if (width >= 16)
        bytes = std::max (bytes, sizeof (FMGroup<16>));
    return bytes;
}

// Fixed at start-up. Slot sizes and the choice between the eight-lane variants both rest on it.
const int kMachineWidth = machineWidth();
std::atomic<int> widthLimit { 0 };
} // namespace

FMBatch::FMBatch()
{
    // Rounds up to whole lines, so every slot starts on a 64-byte boundary: a group of 1000 bytes
    // would take 1063 / 64 = 16 lines, or 1024 bytes.
    slotLines = (slotBytes (kMachineWidth) + sizeof (Line) - 1) / sizeof (Line);
    storage.reset (new Line[slotLines * kKeptGroups]);
}

// Follows the kept voice pointers, so those voices must still be alive here. A voice whose keeper
// names another batch is left alone.
FMBatch::~FMBatch()
{
    for (auto& k : kept)
        for (int l = 0; l < k.used; ++l)
            if (k.voices[l]->keeper.batch == this)
                k.voices[l]->keeper = FMVoice::Keeper {};
}

void FMBatch::settleGroup (int g) noexcept
{
    // A width of 0 marks an empty slot, so settling twice or settling an unused slot does nothing.
    if (g < 0 || g >= kKeptGroups || kept[g].width == 0)
        return;
    Kept& k = kept[g];
    // Lanes whose voice was replaced (assigned) since are dropped: the voice owns its state.
    std::uint32_t lanes = 0;
    // Bit l stands for lane l: with four lanes used and the voice of lane 2 taken elsewhere, the
    // mask is binary 1011. Spare lanes lie beyond `used` and so are never written back.
    for (int l = 0; l < k.used; ++l)
        lanes |= (k.voices[l]->keeper.batch == this && k.voices[l]->keeper.group == g ? 1u : 0u) << l;
    if (lanes != 0)
    {
#if defined(CQ7_FM_WIDE)
        // Groups rendered by renderKept8w also take the width 8 branch, as both eight-lane
        // variants store the same FMGroup<8>.
        if (k.width == 16)
            writeBack16 (slot (g), lanes);
        else if (k.width == 8)
            writeBack8 (slot (g), lanes);
        else
#endif
            writeBack4 (slot (g), lanes);
    }
    // Links are cut only after the write-back and only for lanes in the mask, so a voice now kept
    // by another group keeps its link.
    for (int l = 0; l < k.used; ++l)
        if (((lanes >> l) & 1u) != 0)
            k.voices[l]->keeper = FMVoice::Keeper {};
    k.width = 0;
    k.used = 0;
}

void FMBatch::settleAll() noexcept
{
    for (int g = 0; g < kKeptGroups; ++g)
        settleGroup (g);
}

void FMBatch::renderKept (int g, const FMJob* jobs, const int* lanes, int used, int width, int samples,
                          int factor) noexcept
{
    Kept& k = kept[g];
    std::uint32_t finishing = 0;
    for (int l = 0; l < used; ++l)
        finishing |= (jobs[lanes[l]].finish ? 1u : 0u) << l;
    // The sample count is not compared, so chunks of different length can continue the same group.
    // A changed finish flag in one lane is enough to gather anew.
    bool fits = k.width == width && k.used == used && k.factor == factor && k.finishing == finishing;
    for (int l = 0; l < used && fits; ++l)
    {
        const FMVoice* v = jobs[lanes[l]].voice;
        // The same pointer in the same lane is not enough: a voice settled since then has its
        // keeper cleared, and its own state is the one to use.
        fits = k.voices[l] == v && v->keeper.batch == this && v->keeper.group == g;
    }
    if (! fits)
    {
        // The old group goes back to its voices before the slot is overwritten. Then each incoming
        // voice settles, as it may be kept in another slot and gather reads from the voice.
        settleGroup (g);
        for (int l = 0; l < used; ++l)
            jobs[lanes[l]].voice->settle();
    }
#if defined(CQ7_FM_WIDE)
    if (width == 16)
        renderKept16 (slot (g), jobs, lanes, used, samples, factor, ! fits);
    else if (width == 8 && kMachineWidth == 16)
        renderKept8w (slot (g), jobs, lanes, used, samples, factor, ! fits);
    else if (width == 8)
        renderKept8 (slot (g), jobs, lanes, used, samples, factor, ! fits);
    else
#endif
        renderKept4 (slot (g), jobs, lanes, used, samples, factor, ! fits);
    // A continued group already has matching records and links.
    if (fits)
        return;
    k.width = width;
    k.used = used;
    k.factor = factor;
    k.finishing = finishing;
    for (int l = 0; l < used; ++l)
    {
        FMVoice* v = jobs[lanes[l]].voice;
        k.voices[l] = v;
        v->keeper.batch = this;
        v->keeper.group = g;
    }
}

int FMBatch::laneWidth() noexcept
{
    const int limit = widthLimit.load (std::memory_order_relaxed);
    // A limit below 4, or one not below the machine's width, has no effect; others round down to 8
    // or 4. On a 16-lane machine 12 gives 8, 5 gives 4 and 2 gives 16.
    return limit >= 4 && limit < kMachineWidth ? (limit >= 8 ? 8 : 4) : kMachineWidth;
}

void FMBatch::limitWidthForTests (int lanes) noexcept
{
    widthLimit.store (lanes, std::memory_order_relaxed);
}

void FMBatch::renderGroup (const FMJob* jobs, const int* lanes, int used, int width, int samples, int factor) noexcept
{
#if defined(CQ7_FM_WIDE)
    if (width == 16)
        return renderLanes16 (jobs, lanes, used, samples, factor);
    // Tests the machine's width, not the limited one, so a limit of 8 on a 16-lane machine still
    // runs the variant with 32 registers.
    if (width == 8 && kMachineWidth == 16)
        return renderLanes8w (jobs, lanes, used, samples, factor);
    if (width == 8)
        return renderLanes8 (jobs, lanes, used, samples, factor);
#endif
    (void) width;
    renderLanes4 (jobs, lanes, used, samples, factor);
}

FMBatch::Stats& FMBatch::statsForTests() noexcept
{
    static Stats stats;
    return stats;
}

void FMBatch::tally (std::atomic<std::int32_t>& counter, int n) noexcept
{
    // Relaxed order is enough, as the counters guard no other data.
    if (statsForTests().enabled.load (std::memory_order_relaxed) == 1)
        counter.fetch_add (n, std::memory_order_relaxed);
}

FMJob FMBatch::jobFor (FMVoice& voice, float* out, int samples) noexcept
{
    FMJob job;
    job.voice = &voice;
    job.freq = voice.frequencies();
    job.fbMod = voice.feedbackMods();
    job.freqChanged = voice.frequencyChanges();
    job.out = out;
    job.count = samples;
    job.finish = true;
    return job;
}

void FMBatch::runAll (FMJob* jobs, int count, int* order) noexcept
{
    runGroups (jobs, count, order, nullptr);
}

void FMBatch::run (FMJob* jobs, int count, int* order) noexcept
{
    runGroups (jobs, count, order, this);
}

void FMBatch::runGroups (FMJob* jobs, int count, int* order, FMBatch* keeper) noexcept
{
    if (count < 1)
        return;

    const auto factorOf = [jobs] (int j) { return jobs[j].voice->oversampleFactor(); };
    bool allEqual = true;
    for (int i = 0; i < count; ++i)
    {
        order[i] = i;
        // With all keys equal, index order is already the sorted order and the sort can be
        // skipped.
        allEqual = allEqual && jobs[i].count == jobs[0].count && factorOf (i) == factorOf (0);
    }
    if (! allEqual)
    {
        // Insertion sort by (count, factor, index): the key is unique, and a part has few jobs.
        const auto before = [&] (int a, int b)
        {
            if (jobs[a].count != jobs[b].count)
                return jobs[a].count < jobs[b].count;
            if (factorOf (a) != factorOf (b))
                return factorOf (a) < factorOf (b);
            return a < b;
        };
        // Counts of 64, 32 and 64 at one factor give the order 1, 0, 2. A repeatable order brings
        // the same voices back to the same lanes, which renderKept needs to continue a group.
        for (int i = 1; i < count; ++i)
        {
            const int j = order[i];
            int p = i;
            for (; p > 0 && before (j, order[p - 1]); --p)
                order[p] = order[p - 1];
            order[p] = j;
        }
    }

    auto& stats = statsForTests();
    // Read once, so a limit changed during the call cannot mix widths.
    const int widest = laneWidth();
    // Runs on across all lengths and factors and serves as the slot index. Slots that no group
    // reaches in this call keep what they hold.
    int group = 0;
    // Kept groups where there is a slot; a voice kept elsewhere settles before it is gathered.
    const auto render = [&] (const int* lanes, int used, int width, int samples, int factor)
    {
        if (keeper != nullptr && group < kKeptGroups)
            keeper->renderKept (group, jobs, lanes, used, width, samples, factor);
        else
        {
            for (int l = 0; l < used; ++l)
                jobs[lanes[l]].voice->settle();
            renderGroup (jobs, lanes, used, width, samples, factor);
        }
        ++group;
    };
    for (int c = 0; c < count;)
    {
        const int samples = jobs[order[c]].count;
        const int factor = factorOf (order[c]);
        int end = c + 1;
        while (end < count && jobs[order[end]].count == samples && factorOf (order[end]) == factor)
            ++end;

        // Empty jobs are passed over without using up a group number, so they do not shift later
        // groups to other slots.
        if (samples <= 0)
        {
            c = end;
            continue;
        }
        // Full groups of the widest width, then the rest in one group of the narrowest width that
        // holds it, its spare lanes repeating the first voice.
        int grouped = 0, spare = 0;
        for (; c + widest <= end; c += widest, grouped += widest)
            render (order + c, widest, widest, samples, factor);
        if (c < end)
        {
            const int left = end - c;
            // Fewer than `widest` voices are left, so doubling from 4 cannot pass it. With 21
            // voices and 16 lanes, one full group leaves 5, which run in a group of 8 with 3 spare
            // lanes.
            int width = 4;
            while (width < left)
                width *= 2;
            render (order + c, left, width, samples, factor);
            grouped += left;
            spare += width - left;
            c = end;
        }
        tally (stats.laneVoices, grouped);
        tally (stats.spareLanes, spare);
    }
}
