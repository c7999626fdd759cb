// Loads the built VST3 or LV2 bundle through the framework's plug-in hosting, as a host would, and
// checks what a host sees: parameter names and order, the bypass, the buses, and what a new
// instance plays at once (the first-run sound on channel 1, nothing on channel 2), saves, and
// installs (the factory presets). HOME points at a fresh empty folder for the whole run.
// With "vst3-editor" it opens the instance's window instead (on a display) and checks its size at the
// host's scale 1 and 2: the host's factor is applied once.
// Usage: cq7_hostload vst3 <bundle>   |   cq7_hostload lv2 <bundle folder> <uri>
//        cq7_hostload vst3-editor <bundle>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>

namespace juce
{
// The framework's dispatcher for one message (defined by its event loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace CQ7GuiTest
{
void ignoreXErrors();
}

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

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// One second from a host that prepares at once and plays C4 on `channel` from the first block;
// returns the peak of the main output, or -1 when a sample was not finite.
float playOneSecond (juce::AudioPluginInstance& instance, int channel)
{
    instance.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> buffer (juce::jmax (2, instance.getTotalNumOutputChannels()), kBlock);
    float peak = 0.0f;
    bool finite = true;
    for (int done = 0; done < (int) kRate; done += kBlock)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        if (done == 0)
            midi.addEvent (juce::MidiMessage::noteOn (channel, 60, (juce::uint8) 100), 0);
        instance.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
            {
                const float s = buffer.getSample (ch, i);
                finite = finite && std::isfinite (s);
                peak = std::isfinite (s) ? juce::jmax (peak, std::abs (s)) : peak;
            }
    }
    instance.releaseResources();
    return finite ? peak : -1.0f;
}

// The instrument's own state inside whatever the format wraps it in: the framework's binary XML,
// possibly as base64 text inside the VST3 state or the LV2 state's Turtle.
std::unique_ptr<juce::XmlElement> pluginState (const juce::MemoryBlock& block, int depth = 0)
{
    if (depth > 3)
        return {};
    const auto* bytes = static_cast<const char*> (block.getData());
    const auto size = block.getSize();
    for (size_t at = 0; at + 8 <= size; ++at)
        if (std::memcmp (bytes + at, "VC2!", 4) == 0)
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (bytes + at, (int) (size - at)))
            {
                if (xml->hasTagName ("CQ7"))
                    return xml;
                if (auto* component = xml->getChildByName ("IComponent"))
                {
                    juce::MemoryBlock inner;
                    inner.fromBase64Encoding (component->getAllSubText());
                    return pluginState (inner, depth + 1);
                }
            }

    // Text: every quoted run that decodes.
    const auto text = block.toString();
    for (int start = text.indexOfChar ('"'); start >= 0; start = text.indexOfChar (start + 1, '"'))
    {
        const int end = text.indexOfChar (start + 1, '"');
        if (end < 0)
            break;
        juce::MemoryBlock inner;
        if (end - start > 16 && inner.fromBase64Encoding (text.substring (start + 1, end)))
            if (auto xml = pluginState (inner, depth + 1))
                return xml;
        start = end;
    }
    return {};
}

void checkFirstRun (juce::AudioPluginInstance& instance)
{
    const float peak = playOneSecond (instance, 1);
    check (peak >= 0.0f, "the first second of C4 on channel 1 is finite");
    check (peak > 0.01f, "a new instance plays C4 on channel 1 (peak above -40 dBFS), got " +
                             juce::String (juce::Decibels::gainToDecibels (peak), 1) + " dBFS");
    std::cout << "host load: C4 on channel 1 peaks at " << juce::Decibels::gainToDecibels (peak) << " dBFS"
              << std::endl;

    juce::MemoryBlock block;
    instance.getStateInformation (block);
    auto state = pluginState (block);
    check (state != nullptr, "the saved state holds the instrument's state");
    if (state == nullptr)
        return;
    check (state->getStringAttribute ("presetName") == "Warm Tine EP",
           "saved presetName is Warm Tine EP, got \"" + state->getStringAttribute ("presetName") + "\"");
    juce::XmlElement* first = nullptr;
    if (auto* parts = state->getChildByName ("parts"))
        for (auto* part : parts->getChildWithTagNameIterator ("part"))
            if (part->getIntAttribute ("index", -1) == 0)
                first = part;
    check (first != nullptr && first->getIntAttribute ("assigned") == 1, "part 1 is saved as assigned");
    check (first != nullptr && first->getDoubleAttribute ("engine", -1.0) == 1.0, "part 1 is saved with engine 1 (FM)");
}

void checkOtherChannelSilent (juce::AudioPluginInstance& instance)
{
    const float peak = playOneSecond (instance, 2);
    check (peak == 0.0f, "C4 on channel 2 stays silent, got peak " + juce::String (peak));
}

// The plug-in's start-up task runs on the framework's own thread beside the host.
void checkFactoryInstalled (const juce::File& home)
{
    const auto factory = home.getChildFile (".config/MIRQ AUDIO/CQ-7/Presets/Factory");
    const auto until = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    int presets = 0;
    bool marker = false;
    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        presets = factory.findChildFiles (juce::File::findFiles, false, "*.json").size();
        marker = factory.getChildFile (".factory_installed").existsAsFile();
        if (presets == 116 && marker)
            break;
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {}
        juce::Thread::sleep (50);
    }
    check (presets == 116 && marker, "within 10 s the folder holds the 116 factory presets and the marker, got " +
                                         juce::String (presets) + (marker ? " and the marker" : " and no marker"));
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

void runVst3 (const juce::String& bundle, const juce::File& home)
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
    checkFirstRun (*instance);
    if (auto second = instantiate (format, bundle))
        checkOtherChannelSilent (*second);
    checkFactoryInstalled (home); // while the host keeps the instance
}

// Delivers messages for ms, or until done holds.
bool pumpFor (int ms, const std::function<bool()>& done = {})
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        if (done && done())
            return true;
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {}
        juce::Thread::sleep (10);
    }
    return done && done();
}

void runVst3Editor (const juce::String& bundle)
{
    juce::VST3PluginFormat format;
    auto instance = instantiate (format, bundle);
    if (instance == nullptr)
        return;
    std::unique_ptr<juce::AudioProcessorEditor> window (instance->createEditorIfNeeded());
    check (window != nullptr, "the instance has a window");
    if (window == nullptr)
        return;
    window->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window->setVisible (true);

    const auto sized = [&window] (int w, int h) { return window->getWidth() == w && window->getHeight() == h; };
    const auto size = [&window]
    { return juce::String (window->getWidth()) + " x " + juce::String (window->getHeight()); };
    check (pumpFor (3000, [&] { return sized (1280, 720); }),
           "the window is 1280 x 720 at the host's scale 1, got " + size());
    window->setScaleFactor (2.0f);
    check (pumpFor (3000, [&] { return sized (2560, 1440); }),
           "the window is 2560 x 1440 at the host's scale 2 (applied once), got " + size());
    std::cout << "window at scale 2: " << size() << std::endl;
    instance->editorBeingDeleted (window.get());
    window.reset();
    pumpFor (100);
}

void runLv2 (const juce::String& bundleFolder, const juce::String& uri, const juce::File& home)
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
    checkFirstRun (*instance);
    if (auto second = instantiate (format, uri))
        checkOtherChannelSilent (*second);
    checkFactoryInstalled (home); // while the host keeps the instance
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::cout << "usage: cq7_hostload vst3 <bundle> | lv2 <bundle folder> <uri>" << std::endl;
        return 2;
    }

    if (juce::String (argv[1]) == "vst3-editor")
        CQ7GuiTest::ignoreXErrors();

    // A user who never ran the instrument: nothing installed, nothing saved.
    const auto home = juce::File::createTempFile ("cq7hostload");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    {
        juce::ScopedJuceInitialiser_GUI gui;
        const juce::String kind (argv[1]);
        if (kind == "vst3")
            runVst3 (juce::File (argv[2]).getFullPathName(), home);
        else if (kind == "vst3-editor")
            runVst3Editor (juce::File (argv[2]).getFullPathName());
        else if (kind == "lv2" && argc >= 4)
            runLv2 (juce::File (argv[2]).getFullPathName(), argv[3], home);
        else
            check (false, "unknown kind " + kind);
    }
    home.deleteRecursively();

    std::cout << (failures == 0 ? juce::String ("host load: every check passed")
                                : "host load: " + juce::String (failures) + " checks failed")
              << std::endl;
    return failures == 0 ? 0 : 1;
}
