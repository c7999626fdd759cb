// The factory bank checker's figures and verdict: loudness against reference tones, the
// fundamental of stretched, decaying and detuned tones, and the verdict on shifted levels.

#include "BankCheck.h"
#include "PhraseAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

std::vector<float> tone (double seconds, const std::function<double (double)>& signal)
{
    std::vector<float> samples ((std::size_t) std::llround (seconds * kRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) signal ((double) i / kRate);
    return samples;
}

double cents (double hertz, double reference)
{
    return 1200.0 * std::log2 (hertz / reference);
}

// The fundamental as the renderer reads it: the held note between 0.15 and 0.75 s.
double fundamentalOf (const std::vector<float>& mono)
{
    return PhraseAnalysis::detectPitch (mono, mono, kRate, (std::size_t) (0.15 * kRate), (std::size_t) (0.75 * kRate));
}

BankCheck::Figures sound (int number, const char* name, double loudness, double onsetMs = 0.5, bool granular = false)
{
    BankCheck::Figures figures;
    figures.number = number;
    figures.name = name;
    figures.loudness = loudness;
    figures.onsetMs = onsetMs;
    figures.granular = granular;
    figures.fundamental = 261.63;
    return figures;
}

// A small bank around -21 LUFS with both sounds whose values are given in full far below it.
std::vector<BankCheck::Figures> smallBank()
{
    return {
        sound (1, "808 Sub", -28.0),          sound (2, "House Bass", -20.0),    sound (3, "Reese Bass", -21.5),
        sound (4, "Acid Line", -22.0),        sound (9, "Supersaw Lead", -21.0), sound (17, "Warm Tine EP", -38.0),
        sound (25, "Warm Analog Pad", -21.2), sound (33, "House Pluck", -22.4),  sound (90, "Vocal Cloud", -19.9)
    };
}
} // namespace

TEST (BankLevels, LoudnessOfReferenceTones)
{
    const auto sine = [] (double amplitude)
    { return [amplitude] (double t) { return amplitude * std::sin (2.0 * kPi * 997.0 * t); }; };
    const auto full = tone (3.0, sine (1.0));
    const std::vector<float> silence (full.size(), 0.0f);

    // A full-scale sine near 1 kHz reads -3.01 LUFS in one channel, 0 in both.
    EXPECT_NEAR (PhraseAnalysis::integratedLoudness (full, silence, kRate), -3.01, 0.05);
    EXPECT_NEAR (PhraseAnalysis::integratedLoudness (full, full, kRate), 0.0, 0.05);

    // 2 s of a tone at -20 LUFS, then 2 s of silence: the 17 blocks inside the tone count, and
    // the 3 blocks that end in the silence with a quarter, half and three quarters less; the
    // silent blocks fall under the absolute gate.
    auto withSilence = tone (2.0, sine (0.1));
    withSilence.resize (withSilence.size() * 2, 0.0f);
    const double edges = 10.0 * std::log10 ((17.0 + 0.75 + 0.5 + 0.25) / 20.0);
    EXPECT_NEAR (PhraseAnalysis::integratedLoudness (withSilence, withSilence, kRate), -20.0 + edges, 0.01);
    // The same tone followed by 2 s of it 20 dB quieter: the relative gate (10 LU under the mean of
    // all blocks, about -33 LUFS) drops the quiet blocks.
    auto withQuiet = tone (4.0, [&] (double t) { return (t < 2.0 ? 0.1 : 0.01) * std::sin (2.0 * kPi * 997.0 * t); });
    const double quietEdges = 10.0 * std::log10 ((17.0 + 0.7525 + 0.505 + 0.2575) / 20.0);
    EXPECT_NEAR (PhraseAnalysis::integratedLoudness (withQuiet, withQuiet, kRate), -20.0 + quietEdges, 0.01);

    // The K-weighting: a 40 Hz tone counts about 6 dB under a 1 kHz one (the high-pass), a 4 kHz
    // tone over it (the shelf).
    const auto low = tone (3.0, [] (double t) { return 0.1 * std::sin (2.0 * kPi * 40.0 * t); });
    const auto high = tone (3.0, [] (double t) { return 0.1 * std::sin (2.0 * kPi * 4000.0 * t); });
    EXPECT_NEAR (PhraseAnalysis::integratedLoudness (low, low, kRate), -20.0 - 6.3, 0.3);
    EXPECT_NEAR (PhraseAnalysis::integratedLoudness (high, high, kRate), -20.0 + 3.3, 0.3);

    // The same at 44.1 kHz: the filters follow the rate.
    const auto at44 = [&] (double amplitude)
    {
        std::vector<float> samples ((std::size_t) (3.0 * 44100.0));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = (float) (amplitude * std::sin (2.0 * kPi * 997.0 * (double) i / 44100.0));
        return samples;
    };
    EXPECT_NEAR (PhraseAnalysis::integratedLoudness (at44 (0.1), at44 (0.1), 44100.0), -20.0, 0.05);

    EXPECT_EQ (PhraseAnalysis::integratedLoudness (silence, silence, kRate), -200.0);
}

TEST (BankLevels, FundamentalOfStretchedDecayingAndDetunedTones)
{
    struct Case
    {
        const char* what;
        double fundamental;
        std::function<double (double)> signal;
    };
    const double c4 = 261.6255653005986;
    const Case cases[] = {
        // A stiff string: partials stretched sharp (the first one too), the upper ones decaying fast.
        { "stretched, decaying", c4 * std::sqrt (1.004),
          [=] (double t)
          {
              double sum = 0.0;
              for (int n = 1; n <= 12; ++n)
              {
                  const double f = n * c4 * std::sqrt (1.0 + 0.004 * n * n);
                  sum += std::exp (-t * (1.5 + 1.2 * n)) * std::sin (2.0 * kPi * f * t) / n;
              }
              return 0.3 * sum;
          } },
        // A struck bar: a quickly decaying fundamental under strong partials at 2.76, 5.40 and 8.93x.
        { "bar partials", c4,
          [=] (double t)
          {
              const double ratios[] = { 1.0, 2.756, 5.404, 8.933 }, levels[] = { 1.0, 0.8, 0.6, 0.5 };
              double sum = 0.0;
              for (int k = 0; k < 4; ++k)
                  sum += levels[k] * std::exp (-t * (3.0 + 2.0 * k)) * std::sin (2.0 * kPi * ratios[k] * c4 * t);
              return 0.3 * sum;
          } },
        // Three detuned saws, 12 cents either side of the middle one.
        { "detuned", c4,
          [=] (double t)
          {
              double sum = 0.0;
              for (double detune : { -12.0, 0.0, 12.0 })
              {
                  const double f = c4 * std::exp2 (detune / 1200.0);
                  for (int n = 1; n <= 10; ++n)
                      sum += std::sin (2.0 * kPi * n * f * t + detune) / n;
              }
              return 0.1 * sum;
          } },
        // A low decaying tone: C2 with a hard, bright start.
        { "low, decaying", c4 / 4.0,
          [=] (double t)
          {
              double sum = 0.0;
              for (int n = 1; n <= 16; ++n)
                  sum += std::exp (-t * (2.0 + 0.8 * n)) * std::sin (2.0 * kPi * n * c4 / 4.0 * t) / n;
              return 0.4 * sum;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const double found = fundamentalOf (tone (1.0, c.signal));
        ASSERT_GT (found, 0.0);
        EXPECT_NEAR (cents (found, c.fundamental), 0.0, 2.0);
    }

    // Noise holds no period.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> uniform (-0.1, 0.1);
    const auto noise = tone (1.0, [&] (double) { return uniform (random); });
    EXPECT_EQ (fundamentalOf (noise), 0.0);
}

TEST (BankLevels, CheckerFailsOnlyDesignedSoundsOutsideTheWindow)
{
    // The bank as it is: the sounds given in full are reported, not failed.
    const auto bank = smallBank();
    const auto verdict = BankCheck::judge (bank, BankCheck::kLoudnessWindowDb);
    EXPECT_NEAR (verdict.median, -21.5, 1e-9);
    EXPECT_TRUE (verdict.failures.empty());
    ASSERT_EQ (verdict.notes.size(), 2u);
    EXPECT_NE (verdict.notes[0].find ("808 Sub"), std::string::npos);
    EXPECT_NE (verdict.notes[1].find ("Warm Tine EP"), std::string::npos);
    EXPECT_EQ (verdict.worstDesignedNumber, 90);
    EXPECT_NEAR (verdict.worstDesignedDb, 1.6, 1e-9);

    // One designed sound moved away on its own side of the median, which therefore stays.
    struct Case
    {
        std::size_t index;
        double shiftDb;
        bool fails;
        const char* label;
    };
    const Case cases[] = { { 1, 5.9, false, "" },
                           { 1, 6.1, true, "2 \"House Bass\": loudness -15.4 LUFS, +6.1 dB" },
                           { 3, -6.1, true, "4 \"Acid Line\": loudness -27.6 LUFS, -6.1 dB" },
                           { 3, -5.9, false, "" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shiftDb);
        auto shifted = bank;
        shifted[c.index].loudness = -21.5 + c.shiftDb;
        const auto v = BankCheck::judge (shifted, BankCheck::kLoudnessWindowDb);
        ASSERT_EQ (v.failures.size(), c.fails ? 1u : 0u);
        if (c.fails)
        {
            EXPECT_EQ (v.failures[0].rfind (c.label, 0), 0u) << v.failures[0];
        }
    }

    // A narrower window, as the bank's target: the sounds given in full still only report.
    const auto narrow = BankCheck::judge (bank, BankCheck::kLoudnessTargetDb);
    EXPECT_TRUE (narrow.failures.empty());
    EXPECT_EQ (narrow.notes.size(), 2u);
}

TEST (BankLevels, CheckerFailsLateOnsetsButTheGranularGrainStarts)
{
    auto bank = smallBank();
    bank[4].onsetMs = 20.0;                          // a late lead: fails
    bank[8].onsetMs = 68.0, bank[8].granular = true; // a granular grain start: reported
    bank[1].onsetMs = BankCheck::kOnsetLimitMs;      // on the limit: passes
    const auto verdict = BankCheck::judge (bank, BankCheck::kLoudnessWindowDb);
    ASSERT_EQ (verdict.failures.size(), 1u);
    EXPECT_NE (verdict.failures[0].find ("9 \"Supersaw Lead\": onset 20.0 ms"), std::string::npos);
    ASSERT_EQ (verdict.notes.size(), 3u);
    EXPECT_NE (verdict.notes[2].find ("90 \"Vocal Cloud\": onset 68.0 ms"), std::string::npos);
    EXPECT_NE (verdict.notes[2].find ("granular"), std::string::npos);
}

TEST (BankLevels, ReportReadsBackAsWritten)
{
    auto bank = smallBank();
    bank[2].granular = true, bank[2].leftRightDb = -1.25, bank[2].fundamental = 130.8128;
    std::vector<BankCheck::Figures> read;
    ASSERT_TRUE (BankCheck::readReport (BankCheck::writeReport (bank), read));
    ASSERT_EQ (read.size(), bank.size());
    for (std::size_t i = 0; i < bank.size(); ++i)
    {
        EXPECT_EQ (read[i].number, bank[i].number);
        EXPECT_EQ (read[i].name, bank[i].name);
        EXPECT_EQ (read[i].granular, bank[i].granular);
        EXPECT_NEAR (read[i].loudness, bank[i].loudness, 1e-3);
        EXPECT_NEAR (read[i].fundamental, bank[i].fundamental, 1e-4);
        EXPECT_NEAR (read[i].leftRightDb, bank[i].leftRightDb, 1e-3);
    }
    std::vector<BankCheck::Figures> broken;
    EXPECT_FALSE (BankCheck::readReport ("1\t808 Sub\t0\tloud\t1\t2\t3\n", broken));
    EXPECT_FALSE (BankCheck::readReport ("1\t808 Sub\t0\n", broken));
}
