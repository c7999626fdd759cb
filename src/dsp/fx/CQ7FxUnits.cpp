#include "dsp/fx/CQ7FxUnits.h"

#include "dsp/fx/EqFxUnit.h"
#include "dsp/fx/ReverbFxUnit.h"

namespace CQ7Fx
{
std::unique_ptr<FxUnit> makeUnit (FxKind kind)
{
    switch (kind)
    {
        case FxKind::Reverb:
            return std::make_unique<ReverbFxUnit>();
        case FxKind::EQ:
            return std::make_unique<EqFxUnit>();
        case FxKind::None:
        case FxKind::Modulation:
        case FxKind::Delay:
        case FxKind::Distortion:
        case FxKind::Compressor:
        case FxKind::AutoWah:
        case FxKind::Filter:
            break;
    }
    return nullptr;
}
} // namespace CQ7Fx
