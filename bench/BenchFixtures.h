#pragma once

#include "ai/AIParameterSet.h"
#include "processor/PluginProcessor.h"

#include <string>
#include <utility>
#include <vector>

// The engine benchmark's sounds: one fixture per engine, the parameter defaults and the first-run
// sound, each as the whole sound a part is given.
namespace BenchFixtures
{
struct Sound
{
    std::string name;
    AIParameterSet values;
    std::vector<std::pair<const char*, float>> host; // instrument-wide values it needs (plain)
};

// Stores the sound's instrument-wide values in the host tree.
void applyHostValues (CaldrixAudioProcessor& processor, const Sound& sound);

// The figure-1 fixtures in engine order.
std::vector<Sound> engineFixtures();
// What a part plays at its parameter defaults.
Sound parameterDefaults();
// The factory bank's first-run sound.
Sound firstRun();
// One saw into LP24 with an amplitude ADSR: no second oscillator, modulation or effects.
Sound sawIntoLp24();
} // namespace BenchFixtures
