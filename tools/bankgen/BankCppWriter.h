#pragma once

#include "BankSource.h"

#include <string>
#include <vector>

// Writes the compiled table of the factory bank (src/presets/CQ7FactoryBank.cpp) from the entries
// of the authoring source. Positions without an entry get a named placeholder sound.
namespace BankCppWriter
{
std::string write (const std::vector<BankSource::Entry>& entries);
} // namespace BankCppWriter
