#include "processor/SynthPart.h"

SynthPart::SynthPart (const PatchState& prototype)
    : patch (prototype.sharedIndex())
{
}
