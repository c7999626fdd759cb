#include "dsp/CQ7SoftClip.h"
#include "engine/CQ7ChunkScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
struct ScanCase
{
    const char* name;
    float value;
    bool withinKnee; // allWithin (..., kKnee)
    bool finite;     // allFinite
};

// The chunk tests let the back end skip the soft clip and the guard: each may say "nothing to do"
// only where the per-sample code would indeed change nothing.
TEST (ChunkScan, ScansAgreeWithTheSoftClipAndTheGuardSampleBySample)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float aboveKnee = std::nextafter (CQ7SoftClip::kKnee, 1.0f);
    const ScanCase cases[] {
        { "zero", 0.0f, true, true },
        { "negative zero", -0.0f, true, true },
        { "smallest subnormal", std::numeric_limits<float>::denorm_min(), true, true },
        { "knee", CQ7SoftClip::kKnee, true, true },
        { "minus knee", -CQ7SoftClip::kKnee, true, true },
        { "just above knee", aboveKnee, false, true },
        { "just below minus knee", -aboveKnee, false, true },
        { "largest finite", std::numeric_limits<float>::max(), false, true },
        { "minus largest finite", -std::numeric_limits<float>::max(), false, true },
        { "infinity", inf, false, false },
        { "minus infinity", -inf, false, false },
        { "NaN", nan, false, false },
        { "negative NaN", -nan, false, false },
    };

    for (const auto& c : cases)
    {
        // The value in either channel, at the first, a middle and the last sample of a chunk.
        for (const int at : { 0, 17, 31 })
        {
            for (const bool inRight : { false, true })
            {
                std::vector<float> left (32, 0.25f), right (32, -0.5f);
                (inRight ? right : left)[(size_t) at] = c.value;
                SCOPED_TRACE (testing::Message() << c.name << " at " << at << (inRight ? " right" : " left"));
                EXPECT_EQ (CQ7ChunkScan::allWithin (left.data(), right.data(), 32, CQ7SoftClip::kKnee), c.withinKnee);
                EXPECT_EQ (CQ7ChunkScan::allFinite (left.data(), right.data(), 32), c.finite);
                if (c.withinKnee)
                {
                    const float clipped = CQ7SoftClip::apply (c.value);
                    EXPECT_EQ (std::memcmp (&clipped, &c.value, sizeof clipped), 0);
                }
            }
        }
    }

    // An empty chunk has nothing to do.
    EXPECT_TRUE (CQ7ChunkScan::allWithin (nullptr, nullptr, 0, CQ7SoftClip::kKnee));
    EXPECT_TRUE (CQ7ChunkScan::allFinite (nullptr, nullptr, 0));
}
} // namespace
