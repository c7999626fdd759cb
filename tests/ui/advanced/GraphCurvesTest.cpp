// The envelope, filter and LFO plots computed from the values a card shows: the envelope's segment
// widths at the knob extremes, the filter models' peaks at the cutoff against their closed forms, the
// LFO shapes at known phases, the labels; and pictures of each kind for review.

#include "ui/advanced/CQ7GraphCurves.h"

#include "GraphSheet.h"
#include "params/CQ7Choices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using CQ7Graph::Data;

// The expected plot height: -36..24 dB mapped onto 0..1, so gain 1 (0 dB) lies at 0.6. The floor
// of 1e-6 keeps the logarithm finite for a gain of 0, and the limit then puts it on the bottom
// edge.
float yOfGain (double gain)
{
    return juce::jlimit (0.0f, 1.0f, (float) ((20.0 * std::log10 (std::max (gain, 1e-6)) + 36.0) / 60.0));
}

// All three time knobs get the same value, so one number fixes the whole x axis. Attack and decay
// are 0.026 wide at knob 0 and 0.26 at 1, the release 0.03 and 0.30, and the hold stays 0.18; at
// full knobs 0.26 + 0.26 + 0.18 + 0.30 fills the plot exactly.
TEST (AdvCurves, EnvelopeSpansFollowTheKnobPositions)
{
    struct Case
    {
        float knobs;
        float x[5];
    };
    // The last two rows lie outside 0..1 and must give the same points as 0 and 1.
    const Case cases[] { { 0.0f, { 0.0f, 0.026f, 0.052f, 0.232f, 0.262f } },
                         { 1.0f, { 0.0f, 0.26f, 0.52f, 0.70f, 1.0f } },
                         { -3.0f, { 0.0f, 0.026f, 0.052f, 0.232f, 0.262f } },
                         { 7.0f, { 0.0f, 0.26f, 0.52f, 0.70f, 1.0f } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.knobs);
        const auto d = CQ7Graph::envelopeData (c.knobs, c.knobs, 0.5f, c.knobs);
        ASSERT_EQ (d.curve.size(), 5u);
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR (d.curve[(size_t) i].x, c.x[i], 1e-6f) << i;
        // Handles sit on the attack peak, the end of the decay and the end of the release. The end
        // of the hold, curve[3], has none, so handle and curve indices differ.
        EXPECT_EQ (d.handles, (std::vector<juce::Point<float>> { d.curve[1], d.curve[2], d.curve[4] }));
        EXPECT_TRUE (d.active);
        // -1 lies left of the plot: an envelope has no marker.
        EXPECT_EQ (d.markerX, -1.0f);
        EXPECT_TRUE (d.label.isEmpty() && d.gridX.empty() && d.gridY.empty());
    }

    // Sustain 0: the decay falls to the baseline and the hold lies on it; 1: the decay stays at the top.
    const auto low = CQ7Graph::envelopeData (0.3f, 0.3f, 0.0f, 0.3f);
    EXPECT_EQ (low.curve[2].y, 0.0f);
    EXPECT_EQ (low.curve[3].y, 0.0f);
    const auto high = CQ7Graph::envelopeData (0.3f, 0.3f, 1.0f, 0.3f);
    EXPECT_EQ (high.curve[1].y, 1.0f);
    EXPECT_EQ (high.curve[2].y, 1.0f);
    EXPECT_EQ (high.curve[3].y, 1.0f);
    EXPECT_EQ (high.curve[4].y, 0.0f);
}

TEST (AdvCurves, FilterHandleSitsOnEachTypesPeak)
{
    // The lowest resonance, a middle one, and 0.98, where the damping terms are smallest.
    for (const float r : { 0.0f, 0.5f, 0.98f })
    {
        // k1 and k2 are damping terms, the peak being 1 / k. At resonance 0, k1 = 1.96 gives 0.51;
        // at 0.98 the floor of 0.02 gives 50, about 34 dB, which yOfGain limits to the top edge.
        // The floor also prevents a division by zero there.
        const double k1 = 2.0 * std::max (0.02, 0.98 - r), k2 = 2.0 * std::max (0.015, 0.5 - 0.45 * r);
        // Feedback of the four-pole models. At the cutoff (1 + j)^4 = -4, so their denominator is
        // |g - 4|: 4 at resonance 0 (about -12 dB), and close to 0 near resonance 0.952, hence the
        // 1e-6 floor in the table.
        const double g = 4.2 * r;
        // Closed forms at s = 1, types in filterType order.
        const double peaks[] { 1.0 / k1,
                               1.0 / (k1 * k1),
                               1.0 / k1,
                               1.0 / k1,
                               0.0,
                               1.0 / k2,
                               1.0 / std::max (std::abs (g - 4.0), 1e-6),
                               1.0 / std::max (std::abs (g - 4.0), 1e-6) };
        for (int type = 0; type < 8; ++type)
        {
            SCOPED_TRACE (testing::Message() << CQ7Choices::filterType[type] << " at resonance " << r);
            const auto d = CQ7Graph::filterData ((float) type, 1000.0f, r, true);
            ASSERT_EQ (d.curve.size(), 96u);
            ASSERT_EQ (d.handles.size(), 1u);
            // 6.9077554 is ln (1000), the span from 20 Hz to 20 kHz, so x is logarithmic in
            // frequency: 1000 Hz gives ln (50) / ln (1000) = 0.566.
            EXPECT_FLOAT_EQ (d.markerX, std::log (1000.0f / 20.0f) / 6.9077554f);
            EXPECT_EQ (d.handles[0].x, d.markerX);
            // The height is reached by two routes, the plotted handle and the peak gain taken
            // through decibels to y. Both must agree, since dragging a handle turns a height back
            // into a resonance.
            EXPECT_NEAR (d.handles[0].y, yOfGain (peaks[type]), 1e-5f);
            EXPECT_NEAR (CQ7Graph::filterYOfDb (CQ7Graph::decibels (CQ7Graph::filterPeakGain (type, r))),
                         yOfGain (peaks[type]), 1e-5f);
        }
        // The four-pole model's DC gain, seen with the cutoff at the top: 1 / (1 + G).
        for (const int fourPole : { 6, 7 })
            EXPECT_NEAR (CQ7Graph::filterData ((float) fourPole, 21600.0f, r, true).curve[0].y,
                         yOfGain (1.0 / (1.0 + g)), 1e-4f);
    }
    // The band-pass is not normalised: about -5.8 dB at resonance 0.
    EXPECT_NEAR (CQ7Graph::decibels (CQ7Graph::filterPeakGain (2, 0.0f)), -5.85f, 0.01f);
}

TEST (AdvCurves, FilterInputsOutsideTheirRanges)
{
    // Two separate limits: the marker stops at the right edge, 20 kHz, while the curve is still
    // computed with cutoffs up to 21600 Hz.
    const auto top = CQ7Graph::filterData (1.0f, 25000.0f, 0.3f, true);
    EXPECT_EQ (top.markerX, 1.0f);
    EXPECT_EQ (top.curve, CQ7Graph::filterData (1.0f, 21600.0f, 0.3f, true).curve) << "computed with fc 21600";
    // Comparing whole Data objects shows that a limited input leaves no trace in the label, handle
    // or curve. The type is held to 0..7 and the resonance to 0.98 at most.
    EXPECT_EQ (CQ7Graph::filterData (9.0f, 800.0f, 0.4f, true), CQ7Graph::filterData (7.0f, 800.0f, 0.4f, true));
    EXPECT_EQ (CQ7Graph::filterData (-1.0f, 800.0f, 0.4f, true), CQ7Graph::filterData (0.0f, 800.0f, 0.4f, true));
    EXPECT_EQ (CQ7Graph::filterData (1.0f, 800.0f, 1.5f, true), CQ7Graph::filterData (1.0f, 800.0f, 0.98f, true));
    // ln (5 / 20) is negative, so the marker is held at the left edge.
    EXPECT_EQ (CQ7Graph::filterData (1.0f, 5.0f, 0.4f, true).markerX, 0.0f);
    // Halves round away from zero: 4.5 is Steiner, not Notch.
    EXPECT_EQ (CQ7Graph::filterData (4.5f, 800.0f, 0.4f, true), CQ7Graph::filterData (5.0f, 800.0f, 0.4f, true));
    for (const float r : { 0.0f, 0.6f, 0.98f })
        EXPECT_EQ (CQ7Graph::filterData (4.0f, 800.0f, r, true).handles[0].y, 0.0f) << "Notch";
    EXPECT_FALSE (CQ7Graph::filterData (0.0f, 800.0f, 0.4f, false).active);
}

// Heights are 0.5 + 0.45 * value: 0.95 is +1, 0.05 is -1, 0.725 is +0.5 and 0.275 is -0.5.
TEST (AdvCurves, LfoShapesAtKnownPhases)
{
    struct Case
    {
        float shape, skew;
        int step; // of 128
        float y;
    };
    // For sine and triangle the skew is the phase at which half the cycle is done. With sine at
    // skew 0.25, step 16 is phase 0.125, half of the first part, thus a quarter of the cycle and
    // the peak 0.95; step 32 is already the crossing at 0.5. For shape 2 the skew is the high
    // share: at step 64 it is high with 0.75 and low with 0.25.
    const Case cases[] {
        { 0, 0.5f, 32, 0.95f },  { 0, 0.5f, 64, 0.5f },   { 0, 0.25f, 32, 0.5f },  { 0, 0.25f, 16, 0.95f },
        { 1, 0.5f, 0, 0.05f },   { 1, 0.5f, 64, 0.95f },  { 1, 0.25f, 32, 0.95f }, { 1, 0.75f, 96, 0.95f },
        { 2, 0.5f, 32, 0.95f },  { 2, 0.5f, 96, 0.05f },  { 2, 0.75f, 64, 0.95f }, { 2, 0.25f, 64, 0.05f },
        { 4, 0.5f, 96, 0.725f }, { 5, 0.5f, 32, 0.725f }, { 6, 0.5f, 64, 0.275f }, { 6, 0.5f, 0, 0.05f },
        { 7, 0.5f, 64, 0.05f },  { 7, 0.2f, 16, 0.725f }, { 7, 0.9f, 0, 0.95f },   { 7, 0.5f, 127, 0.725f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "shape " << c.shape << " skew " << c.skew << " step " << c.step);
        const auto d = CQ7Graph::lfoData (c.shape, c.skew);
        // 128 steps and one closing point.
        ASSERT_EQ (d.curve.size(), 129u);
        EXPECT_NEAR (d.curve[(size_t) c.step].y, c.y, 1e-5f);
        EXPECT_FLOAT_EQ (d.curve[(size_t) c.step].x, (float) c.step / 128.0f);
        // The last point repeats the first height rather than continuing the shape, so even a ramp
        // ends where the next cycle begins.
        EXPECT_EQ (d.curve.back(), (juce::Point<float> (1.0f, d.curve.front().y))) << "the cycle closes";
        EXPECT_EQ (d.baseline, 0.5f);
        EXPECT_EQ (d.gridY, (std::vector<float> { 0.5f }));
        EXPECT_EQ (d.gridX, (std::vector<float> { 0.25f, 0.5f, 0.75f }));
    }

    // 0.7025 is a held value of 0.45, the same at each phase.
    for (const auto& p : CQ7Graph::lfoData (3.0f, 0.1f).curve)
        EXPECT_FLOAT_EQ (p.y, 0.7025f) << "S&H is flat";
    // The shape is rounded first and held to 0..7, as the filter type is.
    EXPECT_EQ (CQ7Graph::lfoData (7.4f, 0.5f), CQ7Graph::lfoData (7.0f, 0.5f));
    EXPECT_EQ (CQ7Graph::lfoData (12.0f, 0.5f), CQ7Graph::lfoData (7.0f, 0.5f));
    EXPECT_EQ (CQ7Graph::lfoData (-3.0f, 0.5f), CQ7Graph::lfoData (0.0f, 0.5f));
    EXPECT_EQ (CQ7Graph::lfoData (0.0f, 0.0f), CQ7Graph::lfoData (0.0f, 0.02f)) << "skew limited to 0.02";
}

TEST (AdvCurves, LfoLabels)
{
    struct Case
    {
        float shape, skew;
        const char* label;
    };
    // The suffix shows the skew after its limits, hence 2% for 0 and 98% for 1. It is left out
    // when the skew rounds to 50%, as 0.504 does, and for S&H and Step at 0.3 and 0.9.
    const Case cases[] { { 0, 0.5f, "Sine" },
                         { 0, 0.504f, "Sine" },
                         { 0, 0.3f, "Sine  skew 30%" },
                         { 1, 0.75f, "Triangle  skew 75%" },
                         { 0, 0.0f, "Sine  skew 2%" },
                         { 5, 1.0f, "Ramp Down  skew 98%" },
                         { 3, 0.3f, "S&H" },
                         { 7, 0.3f, "Step" },
                         { 7.4f, 0.9f, "Step" },
                         { 12, 0.5f, "Step" },
                         { -3, 0.5f, "Sine" } };
    for (const auto& c : cases)
        EXPECT_EQ (CQ7Graph::lfoData (c.shape, c.skew).label, c.label) << c.shape << ", " << c.skew;
}

TEST (AdvCurves, PicturesOfEnvelopeFilterAndLfo)
{
    // Declared before the cards, so that JUCE is running when the graphs are created and shuts
    // down only after they are destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    using Kind = CQ7Graph::SectionGraph::Kind;
    std::vector<CQ7Test::GraphCard> cards;
    cards.push_back (CQ7Test::graphCard ("Amp Env", Kind::Envelope, CQ7Graph::envelopeData (0.15f, 0.45f, 0.6f, 0.5f)));
    cards.push_back (
        CQ7Test::graphCard ("Filter Env", Kind::Envelope, CQ7Graph::envelopeData (0.0f, 0.3f, 0.0f, 0.2f)));
    cards.push_back (CQ7Test::graphCard ("Filter", Kind::Filter, CQ7Graph::filterData (1.0f, 600.0f, 0.88f, true)));
    cards.push_back (CQ7Test::graphCard ("Filter 2", Kind::Filter, CQ7Graph::filterData (2.0f, 2400.0f, 0.5f, false)));
    cards.push_back (
        CQ7Test::graphCard ("Filter (Ladder)", Kind::Filter, CQ7Graph::filterData (7.0f, 1200.0f, 0.7f, true)));
    cards.push_back (
        CQ7Test::graphCard ("Filter (Notch)", Kind::Filter, CQ7Graph::filterData (4.0f, 3000.0f, 0.3f, true)));
    cards.push_back (CQ7Test::graphCard ("LFO 1", Kind::Curve, CQ7Graph::lfoData (1.0f, 0.3f)));
    cards.push_back (CQ7Test::graphCard ("LFO 2", Kind::Curve, CQ7Graph::lfoData (7.0f, 0.5f)));
    cards.push_back (CQ7Test::graphCard ("LFO (Sine)", Kind::Curve, CQ7Graph::lfoData (0.0f, 0.5f)));
    // Handles show only with callbacks; the first envelope shows its decay handle hovered.
    for (auto& card : cards)
        if (card.graph->kind != Kind::Curve)
        {
            CQ7Graph::SectionGraph::Interaction i;
            i.onDrag = [] (int, juce::Point<float>) {};
            i.handleText = [] (int) { return juce::String ("D 420 ms  S 0.60"); };
            card.graph->setInteraction (std::move (i));
        }
    // toPixel needs a size, so the bounds come before the hover. 284 x 112 is what the sheet gives
    // a 300 x 150 card (16 and 38 less), so the later layout does not change it.
    cards[0].graph->setBounds (0, 0, 284, 112);
    cards[0].graph->setHoverAt (cards[0].graph->toPixel (cards[0].graph->data.handles[1]));
    EXPECT_EQ (cards[0].graph->hoverHandle, 1);
    // Nine cards in three columns make three full rows.
    CQ7Test::writeGraphSheet ("advanced-graphs-curves", cards, 3, 300, 150);
}
} // namespace
