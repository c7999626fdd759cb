#include "dsp/fx/CQ7Fx.h"

namespace CQ7Fx
{
// The frame catalogue is not built yet: no kind has frames.
const Frame* frameFor (FxKind, int)
{
    return nullptr;
}
} // namespace CQ7Fx
