// Loads the built VST3 or LV2 bundle through the framework's plug-in hosting, as a host would, and
// checks what a host sees: parameter names and order, the bypass, the buses, and one block of audio.
// Usage: cq7_hostload vst3 <bundle>   |   cq7_hostload lv2 <bundle folder> <uri>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <iostream>

namespace
{
int failures = 0;

void check (bool ok, const juce::String& what)
{
    if (! ok)
    {
        ++failures;
        std::cout << "FAILED: " << what << std::endl;
    }
}

// Host parameter names in host order, as the layout names them.
juce::StringArray expectedNames()
{
    juce::StringArray names { "Master Volume", "Oversampling", "Bypass", "Transpose", "MPE Enabled" };
    for (int n = 1; n <= 16; ++n)
        for (auto* member : { "Level", "Pan", "Mute", "Solo", "Output" })
            names.add ("P" + juce::String (n) + " " + member);
    for (int n = 1; n <= 16; ++n)
        for (int m = 1; m <= 8; ++m)
            names.add ("P" + juce::String (n) + " QC" + juce::String (m));
    return names;
}

juce::StringArray parameterNames (juce::AudioPluginInstance& instance)
{
    juce::StringArray names;
    for (auto* parameter : instance.getParameters())
        names.add (parameter->getName (1024));
    return names;
}

void checkBuses (juce::AudioPluginInstance& instance, bool partBusesEnabled)
{
    check (instance.getBusCount (true) == 0, "no input bus, got " + juce::String (instance.getBusCount (true)));
    check (instance.getBusCount (false) == 17, "17 output buses, got " + juce::String (instance.getBusCount (false)));
    if (instance.getBusCount (false) != 17)
        return;

    auto* main = instance.getBus (false, 0);
    check (main->getLastEnabledLayout() == juce::AudioChannelSet::stereo() || main->isEnabled(),
           "main output is enabled stereo");
    check (main->getDefaultLayout() == juce::AudioChannelSet::stereo(), "main output is stereo");
    for (int n = 1; n <= 16; ++n)
    {
        auto* bus = instance.getBus (false, n);
        check (bus->getDefaultLayout() == juce::AudioChannelSet::stereo(),
               "part bus " + juce::String (n) + " is stereo");
        if (! partBusesEnabled)
            check (! bus->isEnabled(), "part bus " + juce::String (n) + " starts disabled");
    }
}

void checkOneBlock (juce::AudioPluginInstance& instance)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    instance.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (juce::jmax (2, instance.getTotalNumOutputChannels()), block);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    instance.processBlock (buffer, midi);

    bool finite = true;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            finite = finite && std::isfinite (buffer.getSample (ch, i));
    check (finite, "one 512-sample block with a note-on gives finite samples");
    instance.releaseResources();
}

std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormat& format, const juce::String& identifier)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, identifier);
    check (types.size() == 1, "one plug-in type in " + identifier + ", got " + juce::String (types.size()));
    if (types.isEmpty())
        return {};

    check (types[0]->isInstrument, "the plug-in is an instrument");
    check (types[0]->name == "CQ-7", "plug-in name CQ-7, got " + types[0]->name);

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    check (instance != nullptr, "instance created: " + error);
    return instance;
}

void runVst3 (const juce::String& bundle)
{
    juce::VST3PluginFormat format;
    auto instance = instantiate (format, bundle);
    if (instance == nullptr)
        return;

    const auto expected = expectedNames();
    const auto names = parameterNames (*instance);
    check (names.size() >= expected.size(), "at least 213 hosted parameters, got " + juce::String (names.size()));
    for (int i = 0; i < juce::jmin (names.size(), expected.size()); ++i)
        check (names[i] == expected[i],
               "parameter " + juce::String (i) + " is \"" + expected[i] + "\", got \"" + names[i] + "\"");

    auto* bypass = instance->getBypassParameter();
    check (bypass != nullptr && bypass->getParameterIndex() == 2, "bypass is hosted parameter 2");

    checkBuses (*instance, false);
    checkOneBlock (*instance);
}

void runLv2 (const juce::String& bundleFolder, const juce::String& uri)
{
    juce::LV2PluginFormat format;
    const auto found = format.searchPathsForPlugins (
        juce::FileSearchPath (juce::File (bundleFolder).getParentDirectory().getFullPathName()), true, false);
    check (found.contains (uri), "LV2 plug-in found by its URI " + uri + " among: " + found.joinIntoString (", "));

    auto instance = instantiate (format, uri);
    if (instance == nullptr)
        return;

    // The host lists its own "Bypass" for the enabled port first and sorts the rest by URI.
    auto expected = expectedNames();
    expected.add ("Bypass");
    auto names = parameterNames (*instance);
    expected.sort (false);
    names.sort (false);
    check (names == expected, "LV2 parameters are ours plus the host's bypass; got " + juce::String (names.size()));

    checkBuses (*instance, true);
    checkOneBlock (*instance);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::cout << "usage: cq7_hostload vst3 <bundle> | lv2 <bundle folder> <uri>" << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const juce::String kind (argv[1]);
    if (kind == "vst3")
        runVst3 (juce::File (argv[2]).getFullPathName());
    else if (kind == "lv2" && argc >= 4)
        runLv2 (juce::File (argv[2]).getFullPathName(), argv[3]);
    else
        check (false, "unknown kind " + kind);

    std::cout << (failures == 0 ? juce::String ("host load: every check passed")
                                : "host load: " + juce::String (failures) + " checks failed")
              << std::endl;
    return failures == 0 ? 0 : 1;
}
