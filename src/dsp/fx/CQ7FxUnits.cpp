/*
 * Maps each effect kind to its concrete unit class and hands the caller sole ownership of a
 * default-constructed one through the FxUnit base.
 */
#include "dsp/fx/CQ7FxUnits.h"

#include "dsp/fx/AutoWahFxUnit.h"
#include "dsp/fx/CompressorFxUnit.h"
#include "dsp/fx/DelayFxUnit.h"
#include "dsp/fx/DistortionFxUnit.h"
#include "dsp/fx/EqFxUnit.h"
#include "dsp/fx/FilterFxUnit.h"
#include "dsp/fx/ModulationFxUnit.h"
#include "dsp/fx/ReverbFxUnit.h"

namespace CQ7Fx
{
std::unique_ptr<FxUnit> makeUnit (FxKind kind)
{
    // With no default label, a compiler that warns about unhandled enumerators can point out a
    // kind added later.
    switch (kind)
    {
        case FxKind::Modulation:
            return std::make_unique<ModulationFxUnit>();
        case FxKind::Delay:
            return std::make_unique<DelayFxUnit>();
        case FxKind::Reverb:
            return std::make_unique<ReverbFxUnit>();
        case FxKind::Distortion:
            return std::make_unique<DistortionFxUnit>();
        case FxKind::Compressor:
            return std::make_unique<CompressorFxUnit>();
        case FxKind::AutoWah:
            return std::make_unique<AutoWahFxUnit>();
        case FxKind::EQ:
            return std::make_unique<EqFxUnit>();
        case FxKind::Filter:
            return std::make_unique<FilterFxUnit>();
        case FxKind::None:
            break;
    }
    // A value outside the enumerators also lands here and gives null.
    return nullptr;
}
} // namespace CQ7Fx
