/*
 * Describes the sounds the benchmark plays as plain parameter values, with a second list for
 * values that belong to the whole instrument. The engine fixtures and the saw sound pass through
 * one helper that adds a held-note envelope; the defaults and the factory sound bypass it and keep
 * their own. Values for a part reach a processor through BenchRig::Instance::apply, while the host
 * list travels separately and takes effect only through applyHostValues, so a fixture with host
 * values needs both calls.
 */
#include "BenchFixtures.h"

#include "BenchRig.h"
#include "presets/CQ7FactoryPresets.h"

namespace BenchFixtures
{
namespace
{
// Held notes sound for as long as they are held.
const std::vector<std::pair<const char*, float>> kHeld { { "aEnvA", 0.005f }, { "aEnvS", 1.0f }, { "aEnvR", 0.2f } };

// Adds kHeld after the fixture's own values. BenchRig::soundFrom assigns in list order, so an
// aEnvA, aEnvS or aEnvR given by a fixture is overwritten here.
Sound make (const char* name, std::vector<std::pair<const char*, float>> values,
            std::vector<std::pair<const char*, float>> host = {})
{
    values.insert (values.end(), kHeld.begin(), kHeld.end());
    return { name, BenchRig::soundFrom (values, name), std::move (host) };
}
} // namespace

void applyHostValues (CaldrixAudioProcessor& processor, const Sound& sound)
{
    // An id the tree does not know yields a null pointer and is skipped without notice. The store
    // writes the raw value in plain units and goes round the parameter object, so its listeners
    // are not told.
    for (auto& [id, plain] : sound.host)
        if (auto* value = processor.getParameterTree().getRawParameterValue (id))
            value->store (plain);
}

std::vector<Sound> engineFixtures()
{
    return {
        // Two saws, 7-voice unison each, into LP24.
        make ("Subtractive", { { "engine", 0.0f },
                               { "osc1Wave", 0.0f },
                               { "osc2Wave", 0.0f },
                               { "osc1Unison", 3.0f },
                               { "osc2Unison", 3.0f },
                               { "mixOsc1", 1.0f },
                               { "mixOsc2", 1.0f },
                               { "filterType", 1.0f },
                               { "filterCutoff", 2500.0f },
                               { "filterReso", 0.3f } }),
        // Algorithm 1 with feedback, at 1x and at 4x.
        make ("FM 1x", { { "engine", 1.0f }, { "fmAlgo", 0.0f }, { "fmFeedback", 0.5f } },
              { { "oversampling", 0.0f } }),
        make ("FM 4x", { { "engine", 1.0f }, { "fmAlgo", 0.0f }, { "fmFeedback", 0.5f } },
              { { "oversampling", 2.0f } }),
        make ("Plucked string", { { "engine", 2.0f }, { "ksExcite", 1.0f }, { "ksDecay", 0.9f } }),
        make ("Granular pad", { { "engine", 3.0f }, { "grSource", 0.0f }, { "grDensity", 80.0f } }),
        make ("Additive Saw", { { "engine", 4.0f }, { "addPreset", 0.0f } }),
        make ("Modal Bar", { { "engine", 5.0f }, { "modalStructure", 0.0f }, { "modalModes", 32.0f } }),
        make ("Wavetable", { { "engine", 6.0f },
                             { "wtLevelA", 1.0f },
                             { "wtLevelB", 1.0f },
                             { "wtUnison", 3.0f },
                             { "wtFormant", 0.7f } }),
    };
}

Sound parameterDefaults()
{
    // One value at its default is enough: a replace gives everything else its default too.
    return { "Defaults", BenchRig::soundFrom ({ { "engine", 0.0f } }, "Defaults"), {} };
}

Sound firstRun()
{
    return { CQ7FactoryPresets::kFirstRunName, BenchRig::factorySound (CQ7FactoryPresets::kFirstRunName), {} };
}

Sound sawIntoLp24()
{
    // Only the decay of the amplitude envelope is given here, because make adds the other three
    // values.
    std::vector<std::pair<const char*, float>> values { { "engine", 0.0f },       { "osc1Wave", 0.0f },
                                                        { "osc1Unison", 0.0f },   { "mixOsc1", 1.0f },
                                                        { "mixOsc2", 0.0f },      { "filterType", 1.0f },
                                                        { "filterEnvAmt", 0.0f }, { "lfoAmount", 0.0f },
                                                        { "aEnvD", 0.3f } };
    static const char* const slots[] = { "fxSlot1", "fxSlot2", "fxSlot3", "fxSlot4",
                                         "fxSlot5", "fxSlot6", "fxSlot7", "fxSlot8" };
    // Each slot is set to 0 by name, so the sound does not depend on the slots' defaults.
    for (const char* slot : slots)
        values.emplace_back (slot, 0.0f);
    return make ("Saw LP24", std::move (values));
}
} // namespace BenchFixtures
