#pragma once

// The edited part's chain of effect slots as the FX page shows it. Only the selection exists so far:
// the panel has no chain model until the FX page is built, so nothing creates one yet.
class FxChainModel
{
public:
    int selectedRow = 0; // the selected effect slot, 0..7
};
