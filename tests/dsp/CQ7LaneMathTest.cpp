#include "dsp/CQ7LaneMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
std::uint32_t bitsOf (float x)
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof (u));
    return u;
}

// The port follows glibc 2.36's x86-64 build; another C library may round a few arguments
// otherwise, and the filter keeps the port's bits there.
bool libraryIsThePortsOwn()
{
#if defined(__GLIBC__) && defined(__x86_64__)
    return __GLIBC__ == 2 && __GLIBC_MINOR__ == 36;
#else
    return false;
#endif
}

// Equal bit for bit, or both NaN.
bool same (float a, float b)
{
    return bitsOf (a) == bitsOf (b) || (std::isnan (a) && std::isnan (b));
}

using Scalar = float (*) (float);
using Rows = void (*) (const float*, float*, int) noexcept;

// Every float from lo to hi (and the extra values) through the library, the one-value port and
// the lanes; returns how many differ, reporting the first few.
long countDiffering (float lo, float hi, const std::vector<float>& extra, Scalar library, Scalar one, Rows lanes)
{
    constexpr int kBlock = 4096;
    std::vector<float> in (kBlock), out (kBlock);
    long differing = 0;
    const auto check = [&] (int n)
    {
        const int padded = (n + CQ7LaneMath::kLanes - 1) / CQ7LaneMath::kLanes * CQ7LaneMath::kLanes;
        for (int k = n; k < padded; ++k)
            in[(size_t) k] = in[0];
        lanes (in.data(), out.data(), padded);
        for (int k = 0; k < n; ++k)
        {
            const float x = in[(size_t) k], want = library (x), alone = one (x), lane = out[(size_t) k];
            if (! same (want, alone) || ! same (want, lane))
            {
                if (++differing <= 5)
                    ADD_FAILURE() << "x = " << std::hexfloat << x << ": library " << want << ", one value " << alone
                                  << ", lanes " << lane;
            }
        }
    };
    int n = 0;
    for (float x = lo;; x = std::nextafter (x, hi))
    {
        in[(size_t) n++] = x;
        if (n == kBlock || x == hi)
        {
            check (n);
            n = 0;
        }
        if (x == hi)
            break;
    }
    for (size_t k = 0; k < extra.size(); k += kBlock)
    {
        n = (int) std::min<size_t> (kBlock, extra.size() - k);
        std::copy (extra.begin() + (long) k, extra.begin() + (long) k + n, in.begin());
        check (n);
    }
    return differing;
}

float libraryTan (float x)
{
    return std::tan (x);
}

float libraryExp (float x)
{
    return std::exp (x);
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
} // namespace

// The voice filter's tan arguments are pi fc / fs' for 20 Hz <= fc <= 0.45 x the voice rate, so at
// most 0.45 pi: every float from 2^-14 (20 Hz at over 1 MHz) to 1.5, which crosses the kernel's
// reflection at 0.6744 and the reduction by pi/2 above pi/4. Then the edges of each branch, other
// signs and magnitudes, and the arguments the library answers itself.
TEST (CQ7LaneMath, TanEqualsTheLibraryBitForBit)
{
    if (! libraryIsThePortsOwn())
        GTEST_SKIP() << "another C library than the one the port follows";
    const std::vector<float> edges = {
        0.0f,       -0.0f,       1e-40f,      -1e-40f,     0x1p-13f,     std::nextafter (0x1p-13f, 0.0f),
        0.6744f,    -0.6744f,    0.78539807f, 0.78539819f, -0.78539819f, 1.5707963f,
        1.5707964f, -1.5707964f, 2.3561945f,  3.1415927f,  -3.1415927f,  4.712389f,
        10.0f,      -33.3f,      100.0f,      119.99f,     120.0f,       -120.0f,
        1000.0f,    1e6f,        -3e7f,       1e30f,       kInf,         -kInf,
        kNan,       -2.0f,       -1.0f,       -0.5f,       -1e-3f,       -0x1p-13f,
    };
    EXPECT_EQ (countDiffering (0x1p-14f, 1.5f, edges, libraryTan, CQ7LaneMath::tanOf, CQ7LaneMath::tanRows), 0);
}

// The filter's exp arguments are -2 pi fc / fs', from -0.9 pi up to -2 pi x 20 Hz / fs': every
// float from -3 to -2^-14. There the library's build with fused multiply-adds and the one
// without agree, so the port equals whichever this machine runs. Then edges, and the arguments
// the library answers itself (|x| >= 88, infinities, NaN).
TEST (CQ7LaneMath, ExpEqualsTheLibraryBitForBit)
{
    if (! libraryIsThePortsOwn())
        GTEST_SKIP() << "another C library than the one the port follows";
    const std::vector<float> edges = {
        0.0f,   -0.0f,  1e-40f,  -1e-40f, -1e-6f,  -0x1p-14f, 1e-6f, 0.5f,  1.0f,   -4.0f, -10.0f, -50.0f, -87.9f,
        -88.0f, -88.5f, -100.0f, -104.0f, -110.0f, 87.9f,     88.0f, 88.8f, 100.0f, kInf,  -kInf,  kNan,
    };
    EXPECT_EQ (countDiffering (-3.0f, -0x1p-14f, edges, libraryExp, CQ7LaneMath::expOf, CQ7LaneMath::expRows), 0);
}
