#pragma once

#include "dsp/fx/CQ7Fx.h"

#include <array>
#include <vector>

namespace CQ7Fx
{
namespace detail
{
// The process-wide frame catalogue: every kind's frame list. Only store() creates it, and hands it
// out read-only.
struct Store
{
    Store();

    // One list per kind, index = FxKind value; None stays empty. Frames of a kind in slot order.
    std::array<std::vector<Frame>, CQ7Limits::kFxKinds> framesByKind;

    JUCE_DECLARE_NON_COPYABLE (Store)
};

// The catalogue, built on the first call from any thread; a second caller waits for the first.
// A failed build (memory exhausted) throws and keeps nothing, so the next call builds again.
const Store& store();
} // namespace detail
} // namespace CQ7Fx
