// Replaces the global operator new and delete for the whole test binary, and with glibc (outside
// sanitizer builds, whose runtimes own malloc) malloc, calloc and realloc too: the framework's
// MIDI messages and buffers allocate through malloc. All forward to the C library's allocator and
// count only on a thread that switched counting on.

#include "support/AllocationCounting.h"
#include "support/PartRunRig.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CQ7_COUNTS_MALLOC 0
#elif defined(__GLIBC__)
#define CQ7_COUNTS_MALLOC 1
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void __libc_free (void*);
#else
#define CQ7_COUNTS_MALLOC 0
#endif

namespace
{
thread_local bool countingHere = false;
std::atomic<int> allocationsCounted { 0 };

void note() noexcept
{
    if (countingHere)
        allocationsCounted.fetch_add (1, std::memory_order_relaxed);
}

void* rawAllocate (std::size_t size) noexcept
{
#if CQ7_COUNTS_MALLOC
    return __libc_malloc (size);
#else
    return std::malloc (size);
#endif
}

void rawFree (void* p) noexcept
{
#if CQ7_COUNTS_MALLOC
    __libc_free (p);
#else
    std::free (p);
#endif
}

void* allocate (std::size_t size)
{
    note();
    if (void* p = rawAllocate (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

struct CountAllocations
{
    CountAllocations()
    {
        allocationsCounted.store (0);
        countingHere = true;
    }
    ~CountAllocations() { countingHere = false; }
    int count() const { return allocationsCounted.load(); }
};
} // namespace

namespace AllocationCounting
{
void begin()
{
    allocationsCounted.store (0);
    countingHere = true;
}

int end()
{
    countingHere = false;
    return allocationsCounted.load();
}
} // namespace AllocationCounting

#if CQ7_COUNTS_MALLOC
extern "C" void* malloc (std::size_t size)
{
    note();
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    note();
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, std::size_t size)
{
    note();
    return __libc_realloc (p, size);
}

extern "C" void free (void* p)
{
    __libc_free (p);
}
#endif

void* operator new (std::size_t size)
{
    return allocate (size);
}

void* operator new[] (std::size_t size)
{
    return allocate (size);
}

void operator delete (void* p) noexcept
{
    rawFree (p);
}

void operator delete[] (void* p) noexcept
{
    rawFree (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    rawFree (p);
}

void operator delete[] (void* p, std::size_t) noexcept
{
    rawFree (p);
}

namespace
{
using Op = SynthEngine::VoiceOp;

TEST (ChunkPipelineAllocations, CountingSeesAnAllocationOnThisThreadOnly)
{
    int counted = 0;
    {
        CountAllocations counting;
        auto* probe = new int (3);
        delete probe;
        counted = counting.count();
    }
    EXPECT_EQ (counted, 1);

#if CQ7_COUNTS_MALLOC
    {
        CountAllocations counting;
        void* block = std::malloc (40);
        std::free (block);
        counted = counting.count();
    }
    EXPECT_EQ (counted, 1);
#endif
}

TEST (ChunkPipelineAllocations, IntakeArpeggiatorAndChunksAllocateNothingInSteadyState)
{
    PartRunRig::Rig rig;
    for (int p = 0; p < 2; ++p)
    {
        rig.plainSound (p);
        rig.refresh (p);
    }
    rig.set (0, "filterRouting", 2.0f);
    rig.set (0, "oscUnisonWidth", 0.5f);
    rig.set (0, "osc1Unison", 3.0f);
    rig.refresh (0);
    rig.learn.bind (11);
    auto& arp = rig.part (1).arp;
    arp.enabled = true;

    constexpr int blockLength = 512;
    juce::MidiBuffer midi;
    juce::uint8 sysex[300];
    std::fill (std::begin (sysex), std::end (sysex), (juce::uint8) 0x11);
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 3);
    for (int i = 0; i < 20; ++i)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + i, (juce::uint8) 100), 5 + i);
        midi.addEvent (juce::MidiMessage::noteOn (2, 48 + i, (juce::uint8) 100), 5 + i);
    }
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 100);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 120);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 11, 90), 130);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 140);
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 70), 150);
    midi.addEvent (juce::MidiMessage::aftertouchChange (1, 50, 70), 160);
    for (int i = 0; i < 20; ++i)
    {
        midi.addEvent (juce::MidiMessage::noteOff (1, 48 + i), 300 + i);
        midi.addEvent (juce::MidiMessage::noteOff (2, 48 + i), 300 + i);
    }
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 400);

    const auto block = [&]
    {
        for (int p = 0; p < 2; ++p)
        {
            auto& run = rig.run (p, blockLength, &midi);
            run.fx.arpOn = p == 1;
            while (run.pos < blockLength)
            {
                const int length = rig.intakeDirect (run);
                run.chunkLength = length;
                rig.engine.renderPartChunk (run);
                run.pos += length;
            }
        }
    };

    block(); // warm-up: anything lazily built is built here
    int counted = 0;
    {
        CountAllocations counting;
        for (int i = 0; i < 8; ++i)
            block();
        counted = counting.count();
    }
    EXPECT_EQ (counted, 0);
    EXPECT_TRUE (std::isfinite (rig.outLeft[100]));
}
} // namespace
