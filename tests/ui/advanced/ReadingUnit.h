#pragma once

#include "dsp/fx/FxUnit.h"

#include <atomic>

namespace CQ7Test
{
// An effect unit of a fixed kind that shows whatever the test puts in `reading`.
struct ReadingUnit final : FxUnit
{
    ReadingUnit (FxKind k, const std::atomic<float>& r) : fixedKind ((int) k), reading (r) {}

    int kind() const override { return fixedKind; }
    float liveReading() const override { return reading.load(); }
    void resetUnit() override {}
    void applyParams (const CQ7Fx::SlotReader&, double, double) override {}
    void prepare (double, int) override {}
    Stereo processSample (float left, float right) override { return { left, right }; }
    void processSteady (float*, float*, int) override {}

    int fixedKind;
    const std::atomic<float>& reading;
};
} // namespace CQ7Test
