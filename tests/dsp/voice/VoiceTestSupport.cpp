/*
 * Builds the patches and voices the tests run on, and measures the audio they produce. A Patch
 * holds one atomic per parameter row and binds a ParameterCache to those atomics, so a set is
 * visible through the cache at once, but a voice takes it in only when Rig::refresh runs.
 * renderPreFilter collects a voice's output, and the two peak finders window it, pass it through
 * fft and refine the strongest bin to a frequency in Hz.
 */
#include "VoiceTestSupport.h"

#include "dsp/voice/SynthVoice.h"
#include "params/CQ7IDs.h"
#include "params/PluginProcessor_ParamLayout.h"

#include <cmath>
#include <map>

namespace VoiceTest
{
namespace
{
// Plain default of every parameter row, computed once.
const std::vector<float>& layoutDefaults()
{
    // Creating the whole layout for each Patch would be wasteful, so a function-local static keeps
    // the result.
    static const std::vector<float> defaults = []
    {
        std::vector<float> values;
        // Parameters report their default normalised to 0..1, and the conversion turns it into the
        // plain units that the tests set. The creation order has to match CQ7IDs::kRows, since
        // Patch uses one index for both.
        for (auto& parameter : CQ7Layout::createAllParameters())
            values.push_back (parameter->convertFrom0to1 (parameter->getDefaultValue()));
        return values;
    }();
    return defaults;
}

int rowOf (const char* id)
{
    const auto* row = CQ7IDs::findRow (id);
    // The distance from the table's start is the row index; an unknown ID gives -1.
    return row == nullptr ? -1 : (int) (row - CQ7IDs::kRows.data());
}
} // namespace

Patch::Patch() : values (std::make_unique<std::atomic<float>[]> ((size_t) CQ7Limits::kParamCount))
{
    const auto& defaults = layoutDefaults();
    // Needs at least kParamCount defaults, as each row copies the entry with its own index.
    for (int r = 0; r < CQ7Limits::kParamCount; ++r)
        values[(size_t) r].store (defaults[(size_t) r]);
    // The cache receives pointers into the values array, so later stores need no new binding. An
    // unknown or host-only ID yields null and stays unbound.
    boundCache.initialize (
        [this] (const juce::String& id) -> std::atomic<float>*
        {
            const auto* row = CQ7IDs::findRow (id);
            if (row == nullptr || row->scope == CQ7IDs::Host)
                return nullptr;
            return &values[(size_t) (row - CQ7IDs::kRows.data())];
        });
}

void Patch::set (const char* id, float value)
{
    // The ID must name an existing row; jassert checks this in debug builds only.
    const int r = rowOf (id);
    jassert (r >= 0);
    values[(size_t) r].store (value);
}

float Patch::get (const char* id) const
{
    // Also requires a known ID, because the row index is used unchecked.
    return values[(size_t) rowOf (id)].load();
}

void Patch::unbind (const char* id)
{
    const int slot = CQ7CacheSlots::slotOfRow (rowOf (id));
    jassert (slot >= 0);
    // Only the cache loses sight of the parameter; set and get still work on the stored value.
    boundCache.slots[slot] = nullptr;
}

void Patch::useSubtractiveFixture()
{
    const std::pair<const char*, float> fixture[] = {
        { "engine", 0.0f },
        { "osc1Wave", 0.0f },
        { "osc1Unison", 0.0f },
        { "osc1Spread", 0.0f },
        { "osc1Tune", 0.0f },
        { "osc1Fine", 0.0f },
        { "osc2Tune", 0.0f },
        { "osc2Detune", 0.0f },
        { "mixOsc1", 1.0f },
        { "mixOsc2", 0.0f },
        { "subLevel", 0.0f },
        { "noiseLevel", 0.0f },
        { "oscRingMix", 0.0f },
        { "oscSync", 0.0f },
        { "oscDrift", 0.0f },
        { "pitchEnvAmt", 0.0f },
        { "lfoAmount", 0.0f },
        { "lfoDest", 0.0f },
        { "lfoWheelDepth", 0.0f },
        { "lfo2Amount", 0.0f },
        { "lfo2Dest", 0.0f },
        { "masterTranspose", 0.0f },
        { "oscUnisonWidth", 0.0f },
        { "filterRouting", 0.0f },
        { "filterCutoff", 18000.0f },
        { "filterEnvAmt", 0.0f },
        { "aEnvA", 0.001f },
        { "aEnvS", 1.0f },
        { "aEnvR", 0.1f },
        { "oscPhaseReset", 0.0f },
    };
    for (auto& [id, value] : fixture)
        set (id, value);
    // Slots are numbered from 1 in the IDs. Only the amounts are zeroed, so sources and
    // destinations stay at their defaults.
    for (int k = 1; k <= CQ7Limits::kModSlots; ++k)
        set (("mod" + juce::String (k) + "Amt").toRawUTF8(), 0.0f);
}

Rig::Rig (double sampleRate, int voiceIndex) : voice (std::make_unique<SynthVoice>())
{
    // The voice is prepared before its first refresh because coefficients derived from parameters
    // depend on the sample rate. Patch is declared ahead of voice in Rig, so the voice is
    // destroyed first and its cache pointer never outlives the cache.
    patch.useSubtractiveFixture();
    voice->prepare (sampleRate, voiceIndex);
    refresh();
}

void Rig::refresh()
{
    voice->updateFromParameters (patch.cache());
}

void Rig::route (int slot, int source, int destination, float amount)
{
    const juce::String prefix = "mod" + juce::String (slot);
    patch.set ((prefix + "Src").toRawUTF8(), (float) source);
    patch.set ((prefix + "Dst").toRawUTF8(), (float) destination);
    patch.set ((prefix + "Amt").toRawUTF8(), amount);
    // One refresh after all three writes, so the voice never sees a half-changed route. It also
    // takes in any other pending patch changes.
    refresh();
}

void fft (std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    // Reorders the input by bit-reversed index, with j counting in reverse: for n = 8, i = 1 pairs
    // with 4 and i = 3 with 6. Swapping only when i < j keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    // Merges transforms of half the length into transforms of length len. The result is not scaled
    // by n, which the peak finders can ignore because they compare magnitudes.
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = -2.0 * M_PI / (double) len;
        const std::complex<double> wlen (std::cos (angle), std::sin (angle));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0);
            for (size_t j = 0; j < len / 2; ++j)
            {
                const auto u = a[i + j];
                const auto v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= wlen;
            }
        }
    }
}

double peakNear (const std::vector<float>& x, double rate, double near, double span, size_t minimumSize)
{
    size_t size = 1;
    while (size < x.size() || size < minimumSize)
        size <<= 1;
    std::vector<std::complex<double>> data (size);
    // The division by x.size() - 1 requires at least two samples. Entries past the signal stay
    // zero, which pads it to the FFT size.
    for (size_t i = 0; i < x.size(); ++i)
        data[i] = x[i] * (0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) (x.size() - 1)));
    fft (data);
    // Converts the band to bins: 440 Hz with span 0.05 at 48 kHz and size 131072 gives 1141 to
    // 1262. The band must stay clear of both ends of the spectrum, since the bins next to the peak
    // are read too.
    const auto lo = (size_t) (near * (1.0 - span) * (double) size / rate);
    const auto hi = (size_t) (near * (1.0 + span) * (double) size / rate) + 1;
    size_t best = lo;
    for (size_t k = lo; k <= hi; ++k)
        if (std::abs (data[k]) > std::abs (data[best]))
            best = k;
    const double a = std::log (std::abs (data[best - 1]));
    const double b = std::log (std::abs (data[best]));
    const double c = std::log (std::abs (data[best + 1]));
    // The fraction leans towards the stronger neighbour: logs of 1, 3 and 2 give 0.5 * -1 / -3 =
    // 0.17 of a bin upwards.
    return ((double) best + 0.5 * (a - c) / (a - 2.0 * b + c)) * rate / (double) size;
}

double peakFrequency (const std::vector<float>& signal, double sampleRate, int minimumSize)
{
    size_t size = 1;
    while (size < signal.size() || size < (size_t) minimumSize)
        size <<= 1;
    std::vector<std::complex<double>> data (size);
    const size_t n = signal.size();
    for (size_t i = 0; i < n; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) (n - 1));
        data[i] = signal[i] * window;
    }
    fft (data);
    // Starting at bin 1 leaves out DC and ensures that best - 1 exists. Bins from size / 2 up
    // mirror the lower half for a real signal.
    size_t best = 1;
    for (size_t k = 1; k < size / 2; ++k)
        if (std::abs (data[k]) > std::abs (data[best]))
            best = k;
    const double a = std::log (std::abs (data[best - 1]));
    const double b = std::log (std::abs (data[best]));
    const double c = std::log (std::abs (data[best + 1]));
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return ((double) best + offset) * sampleRate / (double) size;
}

void renderPreFilter (SynthVoice& voice, int totalSamples, int window, std::vector<float>& out)
{
    for (int done = 0; done < totalSamples; done += window)
    {
        // The last window may be shorter: 4800 samples in windows of 256 end with one of 192.
        const int n = std::min (window, totalSamples - done);
        voice.renderPhase1 (n);
        out.insert (out.end(), voice.preFilterA, voice.preFilterA + voice.chunkLength);
        // A chunk shorter than requested ends the render after its samples were appended, so out
        // may hold fewer than totalSamples.
        if (voice.chunkLength < n)
            break;
    }
}
} // namespace VoiceTest
