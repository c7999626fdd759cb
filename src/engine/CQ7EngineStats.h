#pragma once

#include <atomic>
#include <cstdint>

// Counters of rare engine events, for tests only: incremented relaxed, never read by the engine.
namespace CQ7EngineStats
{
inline std::atomic<int> voiceNanRecoveriesForTests { 0 };       // a part's voices reset after a non-finite output
inline std::atomic<int> fxNanRecoveriesForTests { 0 };          // a part's effect chain reset likewise
inline std::atomic<int> voiceRestsForTests { 0 };               // voices put to rest
inline std::atomic<int> partSkipsForTests { 0 };                // whole parts skipped for a block
inline std::atomic<int> fxSwapStartsForTests { 0 };             // crossfades from a replaced effect unit
inline std::atomic<int> fxReconcileRequestsForTests { 0 };      // effect-slot reconcile requests raised
inline std::atomic<std::int64_t> fxParkDecisionsForTests { 0 }; // quiet effect chains woken by signal
inline std::atomic<std::int64_t> fxParkResetsForTests { 0 };    // wakes that restarted a unit's modulation
inline std::atomic<std::int64_t> fxSleepsForTests { 0 };        // effect chains parked
} // namespace CQ7EngineStats
