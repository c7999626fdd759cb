#pragma once

#include "dsp/fx/FxUnit.h"

#include <memory>

namespace CQ7Fx
{
// A new, unprepared unit of the kind; null for None. The one place that knows which class plays
// which kind. Allocates: message thread only.
std::unique_ptr<FxUnit> makeUnit (FxKind kind);
} // namespace CQ7Fx
