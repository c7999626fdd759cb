// Replaces the global operator new and delete for the whole test binary, and with glibc (outside
// sanitizer builds, whose runtimes own malloc) the malloc family too. All forward to the C
// library's allocator; see AllocationCounting.h for who counts.

#include "support/AllocationCounting.h"

#include "engine/PartWorkers.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CQ7_COUNTS_MALLOC 0
#elif defined(__GLIBC__)
#define CQ7_COUNTS_MALLOC 1
// glibc's own entry points behind the public names. The replacements below forward to these
// because a call to std::malloc from inside malloc would come straight back and recurse without
// end.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);
extern "C" void* __libc_valloc (std::size_t);
extern "C" void* __libc_pvalloc (std::size_t);
extern "C" void __libc_free (void*);
#else
#define CQ7_COUNTS_MALLOC 0
#endif

namespace
{
// Set and cleared by begin() and end() on the calling thread, so both must run on the same one.
// The constant initialiser lets malloc read it without running any set-up code.
thread_local bool countingHere = false;
// Once set it stays set for the thread's life; such a thread still counts only while
// helpersCounting is on.
thread_local bool helperThread = false;
std::atomic<bool> helpersCounting { false };
std::atomic<int> allocationsCounted { 0 };

// Runs inside every counted allocation, so it must neither allocate nor throw. Callers invoke it
// before allocating, which means a request that then fails is counted too.
void note() noexcept
{
    if (countingHere || (helperThread && helpersCounting.load (std::memory_order_relaxed)))
        allocationsCounted.fetch_add (1, std::memory_order_relaxed);
}

// The flag is thread-local, so this has to run on the worker itself, not on the thread that
// installs the hook.
void markHelperThread()
{
    helperThread = true;
}

void* rawAllocate (std::size_t size) noexcept
{
#if CQ7_COUNTS_MALLOC
    return __libc_malloc (size);
#else
    return std::malloc (size);
#endif
}

void* rawAligned (std::size_t alignment, std::size_t size) noexcept
{
#if CQ7_COUNTS_MALLOC
    return __libc_memalign (alignment, size);
#else
    // The size is rounded up to a multiple of the alignment, as C11 asked of aligned_alloc: 100
    // bytes at alignment 64 become (100 + 63) / 64 * 64 = 128.
    return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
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

// Goes to the raw allocator, not malloc, so one new counts once. A zero size becomes 1 because
// malloc(0) may return null, which would be taken here for exhaustion and throw.
void* allocate (std::size_t size)
{
    note();
    if (void* p = rawAllocate (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    note();
    if (void* p = rawAligned ((std::size_t) alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace AllocationCounting
{
// The total is cleared before either flag goes up, so nothing counted from here on is lost. Calls
// do not nest: a second begin() zeroes the running total, and the first end() stops the counting.
void begin()
{
    allocationsCounted.store (0);
    countingHere = true;
    helpersCounting.store (true);
}

int end()
{
    countingHere = false;
    helpersCounting.store (false);
    return allocationsCounted.load();
}

// Reads the running total without stopping the count, so it can be called repeatedly within one
// scope.
int Scope::count() const
{
    return allocationsCounted.load();
}

bool countsMalloc()
{
    return CQ7_COUNTS_MALLOC != 0;
}

// The hook stays installed; nothing here removes it.
void countPartWorkers()
{
    PartWorkers::threadStartHookForTests.store (&markHelperThread);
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

// Counts each call, even one that shrinks a block or leaves it in place.
extern "C" void* realloc (void* p, std::size_t size)
{
    note();
    return __libc_realloc (p, size);
}

extern "C" void* memalign (std::size_t alignment, std::size_t size)
{
    note();
    return __libc_memalign (alignment, size);
}

extern "C" void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    note();
    return __libc_memalign (alignment, size);
}

extern "C" int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    note();
    // A power of two shares no bit with the number below it: 16 & 15 is 0 and passes, 24 & 23 is
    // 16 and is refused. Zero already fails the size test. Errors come back as the return value,
    // with *out untouched.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

extern "C" void* valloc (std::size_t size)
{
    note();
    return __libc_valloc (size);
}

extern "C" void* pvalloc (std::size_t size)
{
    note();
    return __libc_pvalloc (size);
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

void* operator new (std::size_t size, std::align_val_t alignment)
{
    return allocateAligned (size, alignment);
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return allocateAligned (size, alignment);
}

// Frees are never counted. Null is fine, as free ignores it.
void operator delete (void* p) noexcept
{
    rawFree (p);
}

void operator delete[] (void* p) noexcept
{
    rawFree (p);
}

// The size is unused, since the C allocator tracks each block's size itself.
void operator delete (void* p, std::size_t) noexcept
{
    rawFree (p);
}

void operator delete[] (void* p, std::size_t) noexcept
{
    rawFree (p);
}

// Aligned blocks need no separate release: both aligned allocators return memory that plain free
// accepts.
void operator delete (void* p, std::align_val_t) noexcept
{
    rawFree (p);
}

void operator delete[] (void* p, std::align_val_t) noexcept
{
    rawFree (p);
}

void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    rawFree (p);
}

void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    rawFree (p);
}

// The no-throw forms too: left to the runtime, a sanitizer's own would hand out blocks that the
// deletes above free, which it reports as a mismatch.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    // Failure is returned as null, not thrown; raising zero to 1 keeps null meaning failure alone.
    return rawAllocate (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return rawAllocate (size == 0 ? 1 : size);
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    note();
    return rawAligned ((std::size_t) alignment, size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    note();
    return rawAligned ((std::size_t) alignment, size == 0 ? 1 : size);
}

// The language calls this form when a constructor throws inside a new (std::nothrow) expression;
// an ordinary delete uses the forms above.
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    rawFree (p);
}

void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    rawFree (p);
}

void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    rawFree (p);
}

void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    rawFree (p);
}
