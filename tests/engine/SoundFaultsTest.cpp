#include "support/EngineRig.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Sound faults heard through the engine: a note is rendered with the instrument's sound values,
// and the measurement is taken on the output (offset, level at a frequency, what is left after the
// input stops), never on coefficients. Each case plays on a part of its own, sixteen at a time,
// every part on its own bus. CQ7_FIGURES=1 in the environment prints the measured figures.
namespace
{
using EngineRig::Rig;

constexpr double kRate = 48000.0;
constexpr int kBlock = 480; // 10 ms
constexpr double kPi = 3.14159265358979323846;

struct Case
{
    std::string name;
    std::vector<std::pair<juce::String, float>> values; // on top of the rig's plain fixture
    std::vector<int> notes = { 69 };
};

struct Take
{
    std::vector<float> left, right;
};

double db (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1e-30));
}

// Mean under a Hann window, so partial periods at the window's ends leave no false offset.
double offsetOf (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0, weights = 0.0;
    const double n = static_cast<double> (to - from);
    for (size_t i = from; i < to; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * kPi * (static_cast<double> (i - from) + 0.5) / n);
        sum += w * x[i];
        weights += w;
    }
    return sum / weights;
}

double rmsOf (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return std::sqrt (sum / static_cast<double> (to - from));
}

// Amplitude of the component at hz, by correlation under a Hann window (other partials and
// partial periods leak next to nothing).
double levelAt (const std::vector<float>& x, size_t from, size_t to, double hz)
{
    double re = 0.0, im = 0.0, weights = 0.0;
    const double n = static_cast<double> (to - from);
    for (size_t i = from; i < to; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * kPi * (static_cast<double> (i - from) + 0.5) / n);
        const double phase = 2.0 * kPi * hz * static_cast<double> (i) / kRate;
        re += w * x[i] * std::sin (phase);
        im += w * x[i] * std::cos (phase);
        weights += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / weights;
}

// Renders the cases sixteen at a time at an oversampling choice (0 off, 1 2x, 2 4x): each part
// gets the plain fixture, the case's values and its notes at the first sample. `between` may
// publish changes at block boundaries (block index, part).
std::vector<Take> renderCases (const std::vector<Case>& cases, float oversampling, int blocks,
                               const std::function<void (Rig&, int, int)>& between = {})
{
    std::vector<Take> takes;
    for (size_t first = 0; first < cases.size(); first += CQ7Limits::kNumParts)
    {
        const int parts = static_cast<int> (std::min<size_t> (CQ7Limits::kNumParts, cases.size() - first));
        Rig rig;
        rig.layout (true);
        rig.host (CQ7IDs::oversampling, oversampling);
        for (int p = 0; p < parts; ++p)
            rig.host (CQ7IDs::partOutputParamIds()[(size_t) p], static_cast<float> (p + 1));
        rig.prepare (kRate, kBlock);
        for (int p = 0; p < parts; ++p)
        {
            rig.fixture (p);
            rig.publish (p, cases[first + (size_t) p].values);
        }
        const auto out = rig.render (blocks,
                                     [&] (int b, juce::MidiBuffer& midi)
                                     {
                                         for (int p = 0; p < parts; ++p)
                                         {
                                             if (between)
                                                 between (rig, b, p);
                                             if (b == 0)
                                                 for (int note : cases[first + (size_t) p].notes)
                                                     midi.addEvent (
                                                         juce::MidiMessage::noteOn (p + 1, note, (juce::uint8) 100), 0);
                                         }
                                     });
        for (int p = 0; p < parts; ++p)
            takes.push_back ({ out.parts[(size_t) (2 * p)], out.parts[(size_t) (2 * p + 1)] });
    }
    return takes;
}

void figure (const std::string& what)
{
    if (std::getenv ("CQ7_FIGURES") != nullptr)
        std::printf ("FIGURE %s\n", what.c_str());
}

const char* const kFactorNames[] = { "1x", "2x", "4x" };
} // namespace

// The Tube curve is biased: its offset follows the signal level. After the drive it is gone at
// every amount and factor, and the curve's harmonics stay.
TEST (SoundFaults, TubeDriveLeavesNoOffset)
{
    const float amounts[] = { 0.05f, 0.1f, 0.3f, 0.6f, 1.0f };
    for (int factor = 0; factor < 3; ++factor)
    {
        std::vector<Case> cases;
        for (float amount : amounts)
            cases.push_back ({ "amount " + std::to_string (amount),
                               { { "osc1Wave", 2.0f }, { "driveType", 1.0f }, { "driveAmount", amount },
                                 { "filterKeyTrk", 0.0f } } });
        // A chord: the offsets of several voices must not add up either.
        cases.push_back ({ "chord at amount 1",
                           { { "osc1Wave", 2.0f }, { "driveType", 1.0f }, { "driveAmount", 1.0f },
                             { "filterKeyTrk", 0.0f } },
                           { 57, 61, 64, 69 } });
        // Spread unison: both drives of the voice run, on left and right. The curve's even order
        // also makes the detuned copies' beat rates (2.5 Hz and up), which are no offset: the
        // long window below sees past them.
        cases.push_back ({ "wide unison at amount 1",
                           { { "osc1Wave", 2.0f },
                             { "driveType", 1.0f },
                             { "driveAmount", 1.0f },
                             { "filterKeyTrk", 0.0f },
                             { "osc1Unison", 2.0f },
                             { "osc1Spread", 20.0f },
                             { "oscUnisonWidth", 1.0f } } });
        const auto takes = renderCases (cases, static_cast<float> (factor), 300);
        for (size_t c = 0; c < cases.size(); ++c)
        {
            for (const auto* channel : { &takes[c].left, &takes[c].right })
            {
                SCOPED_TRACE (std::string (kFactorNames[factor]) + ", " + cases[c].name +
                              (channel == &takes[c].left ? ", left" : ", right"));
                const size_t from = 24000, to = 144000; // 0.5 s .. 3 s
                const auto& y = *channel;
                const double signal = rmsOf (y, from, to);
                ASSERT_GT (signal, 1e-3);
                const double offset = std::abs (offsetOf (y, from, to));
                figure (std::string ("tube ") + kFactorNames[factor] + " " + cases[c].name + ": offset " +
                        std::to_string (db (offset / signal)) + " dB re signal, h2 " +
                        std::to_string (db (levelAt (y, from, to, 880.0) / levelAt (y, from, to, 440.0))));
                EXPECT_LT (db (offset / signal), -60.0) << "offset " << db (offset) << " dBFS, signal " << db (signal);
                // The curve still adds its even harmonics to the triangle's odd ones (the bias is
                // what makes them).
                if (cases[c].notes.size() == 1)
                {
                    EXPECT_GT (db (levelAt (y, from, to, 880.0) / levelAt (y, from, to, 440.0)), -50.0);
                }
            }
        }
    }
}
