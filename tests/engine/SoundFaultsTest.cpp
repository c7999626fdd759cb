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

// Frequency of a steady tone from its zero crossings.
double crossingRate (const std::vector<float>& x, size_t from, size_t to)
{
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if ((x[i] >= 0.0f) != (x[i - 1] >= 0.0f))
            ++crossings;
    return 0.5 * crossings * kRate / static_cast<double> (to - from);
}

double noteHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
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
        const auto out =
            rig.render (blocks,
                        [&] (int b, juce::MidiBuffer& midi)
                        {
                            for (int p = 0; p < parts; ++p)
                            {
                                if (between)
                                    between (rig, b, p);
                                if (b == 0)
                                    for (int note : cases[first + (size_t) p].notes)
                                        midi.addEvent (juce::MidiMessage::noteOn (p + 1, note, (juce::uint8) 100), 0);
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
const char* const kTypeNames[] = { "LP12", "LP24", "BP", "HP", "Notch", "Steiner", "Diode", "Ladder" };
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
                               { { "osc1Wave", 2.0f },
                                 { "driveType", 1.0f },
                                 { "driveAmount", amount },
                                 { "filterKeyTrk", 0.0f } } });
        // A chord: the offsets of several voices must not add up either.
        cases.push_back (
            { "chord at amount 1",
              { { "osc1Wave", 2.0f }, { "driveType", 1.0f }, { "driveAmount", 1.0f }, { "filterKeyTrk", 0.0f } },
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

// With the input silenced (oscillator level to 0 while the note sustains), every filter type at
// every factor falls below -100 dBFS within 100 ms. The exceptions are the types meant to
// self-oscillate at their cutoff, the Ladder and the Diode at its lower cutoffs: when they keep
// ringing, it is at the cutoff, never at the Nyquist frequency. (From 2 kHz up: lower, a linear
// type at full resonance rings longer than that by its nature, LP24 at 1 kHz to -86 dBFS.)
TEST (SoundFaults, FiltersFallSilentWhenTheInputStops)
{
    const float cutoffs[] = { 2000.0f, 5000.0f, 10000.0f, 12500.0f, 15000.0f, 18000.0f, 20000.0f };
    const float resonances[] = { 0.0f, 0.5f, 0.9f, 1.0f };
    constexpr int kInputBlocks = 10; // 100 ms of a saw, then silence
    constexpr size_t kFrom = (kInputBlocks + 10) * kBlock + 100, kTo = 35 * kBlock;
    for (int factor = 0; factor < 3; ++factor)
    {
        std::vector<Case> cases;
        std::vector<std::pair<int, float>> settings;
        for (int type = 0; type < 8; ++type)
            for (float cutoff : cutoffs)
                for (float resonance : resonances)
                {
                    cases.push_back ({ std::string (kTypeNames[type]) + " at " + std::to_string ((int) cutoff) +
                                           " Hz, resonance " + std::to_string (resonance),
                                       { { "filterType", (float) type },
                                         { "filterCutoff", cutoff },
                                         { "filterReso", resonance },
                                         { "filterKeyTrk", 0.0f } },
                                       { 45 } });
                    settings.push_back ({ type, cutoff });
                }
        const auto takes = renderCases (cases, static_cast<float> (factor), 35,
                                        [] (Rig& rig, int b, int p)
                                        {
                                            if (b == kInputBlocks)
                                                rig.patch (p, "mixOsc1", 0.0f);
                                        });
        for (size_t c = 0; c < cases.size(); ++c)
        {
            SCOPED_TRACE (std::string (kFactorNames[factor]) + ", " + cases[c].name);
            const auto [type, cutoff] = settings[c];
            ASSERT_GT (EngineRig::peak (takes[c].left, 0, kInputBlocks * kBlock), 1e-3);
            const float left = EngineRig::peak (takes[c].left, kFrom, kTo);
            const float right = EngineRig::peak (takes[c].right, kFrom, kTo);
            const float tail = std::max (left, right);
            const bool mayRing = type == 7 || (type == 6 && cutoff < 5000.0f);
            figure (std::string ("tail ") + kFactorNames[factor] + " " + cases[c].name + ": " +
                    std::to_string (db (tail)) + " dBFS at " +
                    std::to_string (crossingRate (takes[c].left, kFrom, kTo)) + " Hz");
            if (! mayRing || tail < 1e-5f)
            {
                EXPECT_LT (tail, 1e-5f) << db (tail) << " dBFS at " << crossingRate (takes[c].left, kFrom, kTo)
                                        << " Hz";
                continue;
            }
            const double hz = crossingRate (takes[c].left, kFrom, kTo);
            EXPECT_GT (hz, cutoff / 1.5f) << db (tail) << " dBFS";
            EXPECT_LT (hz, cutoff * 1.5f) << db (tail) << " dBFS";
        }
    }
}

// "Steiner": resonance raises a peak at the cutoff that grows with it, the corner stays near the
// cutoff, and a sustaining voice with a silent input leaves no offset. Measured on a triangle's
// fundamental, note by note, against the same notes through a wide-open filter.
TEST (SoundFaults, SteinerResonancePeaksAtTheCutoff)
{
    constexpr float kCutoff = 250.0f;
    const float resonances[] = { 0.0f, 0.5f, 0.9f };
    constexpr int kLowNote = 23, kHighNote = 79; // 31 Hz .. 784 Hz
    for (const auto& [factor, level] : { std::pair { 1, 0.1f }, std::pair { 1, 1.0f }, std::pair { 0, 0.1f } })
    {
        SCOPED_TRACE (std::string (kFactorNames[factor]) + ", oscillator level " + std::to_string (level));
        std::vector<Case> cases;
        for (int r = -1; r < 3; ++r) // -1: the reference
            for (int note = kLowNote; note <= kHighNote; ++note)
            {
                Case c;
                c.notes = { note };
                c.values = { { "osc1Wave", 2.0f }, { "mixOsc1", level }, { "filterKeyTrk", 0.0f } };
                if (r < 0)
                    c.values.insert (c.values.end(),
                                     { { "filterType", 0.0f }, { "filterCutoff", 20000.0f }, { "filterReso", 0.0f } });
                else
                    c.values.insert (
                        c.values.end(),
                        { { "filterType", 5.0f }, { "filterCutoff", kCutoff }, { "filterReso", resonances[r] } });
                cases.push_back (c);
            }
        const auto takes = renderCases (cases, static_cast<float> (factor), 60);
        const size_t from = 9600, to = 28800; // 0.2 s .. 0.6 s
        const int notes = kHighNote - kLowNote + 1;
        double previousPeak = -1e9;
        for (int r = 0; r < 3; ++r)
        {
            SCOPED_TRACE ("resonance " + std::to_string (resonances[r]));
            std::vector<double> gain;
            for (int k = 0; k < notes; ++k)
            {
                const double hz = noteHz (kLowNote + k);
                const double reference = levelAt (takes[(size_t) k].left, from, to, hz);
                gain.push_back (levelAt (takes[(size_t) ((r + 1) * notes + k)].left, from, to, hz) / reference);
            }
            const double pass = gain[0];
            int top = 0;
            for (int k = 0; k < notes; ++k)
                top = gain[(size_t) k] > gain[(size_t) top] ? k : top;
            const double peakDb = db (gain[(size_t) top] / pass);
            double corner = 0.0;
            for (int k = top + 1; k < notes && corner == 0.0; ++k)
                if (gain[(size_t) k] / pass < std::sqrt (0.5))
                {
                    // Between the two notes, linear in dB against log frequency.
                    const double a = db (gain[(size_t) k - 1] / pass), b = db (gain[(size_t) k] / pass);
                    corner = noteHz (kLowNote + k - 1) * std::pow (2.0, (a + 3.0103) / (a - b) / 12.0);
                }
            const double peakHz = noteHz (kLowNote + top);
            const std::string figures = "peak " + std::to_string (peakDb) + " dB at " + std::to_string (peakHz) +
                                        " Hz, -3 dB at " + std::to_string (corner) + " Hz";
            const double third = std::pow (2.0, 1.0 / 3.0);
            figure (std::string ("steiner ") + kFactorNames[factor] + " level " + std::to_string (level) +
                    " resonance " + std::to_string (resonances[r]) + ": " + figures + ", passband " +
                    std::to_string (pass));
            if (r == 0)
            {
                // No peak to speak of: the -3 dB point is the corner.
                EXPECT_LT (peakDb, 1.0) << figures;
                EXPECT_GT (corner, kCutoff / third) << figures;
                EXPECT_LT (corner, kCutoff * third) << figures;
            }
            else
            {
                // A resonant two-pole's -3 dB point lies half an octave or more above its peak;
                // the corner is the peak itself.
                EXPECT_GT (peakDb, previousPeak + 1.0) << figures;
                EXPECT_GT (peakHz, kCutoff / third) << figures;
                EXPECT_LT (peakHz, kCutoff * third) << figures;
            }
            if (r == 2 && level < 1.0f)
            {
                EXPECT_GT (peakDb, 6.0) << figures;
            }
            previousPeak = peakDb;
        }
    }
}

// A sustaining voice whose input is silent leaves no offset, whatever the filter type.
TEST (SoundFaults, SilentInputLeavesNoOffset)
{
    for (int factor = 0; factor < 2; ++factor)
    {
        std::vector<Case> cases;
        for (int type = 0; type < 8; ++type)
            for (float resonance : { 0.0f, 1.0f })
                cases.push_back ({ std::string (kTypeNames[type]) + ", resonance " + std::to_string (resonance),
                                   { { "mixOsc1", 0.0f },
                                     { "filterType", (float) type },
                                     { "filterCutoff", 250.0f },
                                     { "filterReso", resonance },
                                     { "filterKeyTrk", 0.0f } } });
        const auto takes = renderCases (cases, static_cast<float> (factor), 50);
        for (size_t c = 0; c < cases.size(); ++c)
        {
            SCOPED_TRACE (std::string (kFactorNames[factor]) + ", " + cases[c].name);
            const double offset = std::abs (offsetOf (takes[c].left, 9600, 24000));
            figure (std::string ("silent ") + kFactorNames[factor] + " " + cases[c].name + ": offset " +
                    std::to_string (db (offset)) + " dBFS");
            EXPECT_LT (db (offset), -90.0);
        }
    }
}
