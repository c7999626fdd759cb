// Dimming, the FM algorithm diagram and the step bars in the real editor on the (virtual) display, at UI
// scales 100 % and 150 %: what two factory sounds dim on the SYNTH, MOD and FX pages, how dimmed cards and
// the diagram look, and the step bars of "808 Sub" edited with real clicks, drags, wheel and keys.

#include "AdvancedOnDesktop.h"

#include "params/CQ7IDs.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>

#ifndef CQ7_TEST_ARTEFACTS_DIR
#error "CQ7_TEST_ARTEFACTS_DIR must name the folder for the snapshots"
#endif

namespace
{
using Access = AdvancedPanelTest::Access;
using Section = AdvancedPanel::Section;
using CQ7GuiTest::cardOf;
using CQ7GuiTest::controlOf;

const int kScales[] = { 100, 150 };
// Positions in the tab strip, counted from 0. They are passed beside the page constants, which are
// a numbering of their own.
constexpr int kSynthTab = 1, kFxTab = 2, kModTab = 3;

juce::String tag (const char* name, int scale)
{
    return juce::String (name) + "@" + juce::String (scale) + ".png";
}

// The card that holds a control, or null.
const Section* cardHolding (AdvancedPanel& panel, const ParamControl& control)
{
    // Matches by address rather than by parameter ID, so it finds the card of this very control.
    for (const auto& s : Access::sections (panel))
        if (std::find (s.controls.begin(), s.controls.end(), &control) != s.controls.end())
            return &s;
    return nullptr;
}

// The first control bound to the parameter ID, or null, which callers must check before use.
ParamControl* findControl (AdvancedPanel& panel, const juce::String& id)
{
    for (auto* c : Access::controls (panel))
        if (c->paramId == id)
            return c;
    return nullptr;
}

// Builds seven IDs per operator, so { 2, 4, 6 } gives 21, from fmOp2Ratio to fmOp6FixedHz. Level
// is left out on purpose: it stays bright even on a dimmed operator card and is listed by
// operatorLevels().
std::vector<juce::String> operatorControls (std::initializer_list<int> ops)
{
    std::vector<juce::String> ids;
    for (const int op : ops)
        for (const char* suffix : { "Ratio", "A", "D", "S", "R", "Fixed", "FixedHz" })
            ids.push_back ("fmOp" + juce::String (op) + suffix);
    return ids;
}

// The six level IDs, expected bright for both sounds, including the operators whose cards are
// dimmed.
std::vector<juce::String> operatorLevels()
{
    std::vector<juce::String> ids;
    for (int op = 1; op <= 6; ++op)
        ids.push_back ("fmOp" + juce::String (op) + "Level");
    return ids;
}

// What one factory sound dims: controls by parameter ID and cards by title, and what stays bright.
struct DimRow
{
    const char* sound;
    const char* picture; // the SYNTH page's snapshot
    // Parameter IDs, each of which must turn up on the SYNTH, MOD or FX page; the first test fails
    // for one that was on none of them.
    std::vector<juce::String> dimmed, bright;
    std::vector<juce::String> dimmedCards, brightCards;
    // When false, the dimmed list decides which effect controls are dim, and EQ cards still have
    // to be bright throughout.
    bool effectsBright;   // every control of every effect card stays bright
    float pitchEnvAmount; // a negative amount still sweeps the pitch: its decay stays bright
};

std::vector<DimRow> dimRows()
{
    // What both sounds dim. Each row adds its own operators and single controls to this list.
    const std::vector<juce::String> both { "filter2Cutoff", "filter2Reso", "filter2EnvAmt", "filter2KeyTrk",
                                           "noiseColor",    "osc2Spread",  "lfoSyncNote",   "lfo2SyncNote",
                                           "arpMode",       "arpRate",     "arpGate",       "arpOctaves",
                                           "wtTableB",      "wtPosB",      "wtTuneB",       "wtDetune",
                                           "wtSpread" };
    // Takes the first list by value, so the shared list stays unchanged while the calls are nested
    // to join several lists.
    const auto with = [] (std::vector<juce::String> a, const std::vector<juce::String>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };
    // The two rows contradict each other on purpose. Warm Tine EP has a pitch envelope amount of 0
    // and dims pitchEnvDecay, while 808 Sub has -5 and keeps it bright; voiceSteal is the other
    // way round. A rule that ignored the sound would fail one of them.
    return {
        { "Warm Tine EP",
          "advanced-dim-synth-warm-tine",
          with (with (both, operatorControls ({ 2, 4, 6 })), { "pitchEnvDecay", "subOctave", "fxSlot2P2" }),
          with (operatorLevels(), { "voiceSteal", "osc1Spread", "lfoRate", "filterRouting", "lfoSync" }),
          { "Filter 2", "OP 2", "OP 4", "OP 6" },
          { "OP 1", "OP 3", "OP 5", "Filter" },
          false,
          0.0f },
        { "808 Sub",
          "advanced-dim-synth-808-sub",
          with (with (both, operatorControls ({ 2, 3, 4, 5, 6 })), { "voiceSteal" }),
          with (operatorLevels(), { "pitchEnvDecay", "subOctave", "osc1Spread", "lfoRate", "filterRouting" }),
          { "Filter 2", "OP 2", "OP 3", "OP 4", "OP 5", "OP 6" },
          { "OP 1", "Filter" },
          true,
          -5.0f },
    };
}

bool looksDimmed (const ParamControl& c)
{
    // Any threshold between the two alphas in use, 0.32 and 1, tells them apart. This reads what
    // is drawn, not the dimmed flag.
    return c.getAlpha() < 0.5f;
}

// Checks the row's controls that live on the page now shown: alpha 0.32 and the rule flag for the dimmed
// ones, alpha 1 for the bright ones, each enabled exactly as its card's rule says. Returns the IDs it checked.
std::set<juce::String> checkControlsOnPage (AdvancedPanel& panel, const DimRow& row)
{
    // Only IDs that were really checked go in, so the caller can join the sets of several pages
    // and find the ones left over.
    std::set<juce::String> seen;
    const int page = panel.getCurrentPage();
    for (const bool dim : { true, false })
        for (const auto& id : dim ? row.dimmed : row.bright)
        {
            auto* c = findControl (panel, id);
            const auto* card = c != nullptr ? cardHolding (panel, *c) : nullptr;
            // Skips controls on other pages, and also IDs without a control or card. Such an ID
            // raises no failure here; it is missing from the returned set instead.
            if (card == nullptr || card->page != page)
                continue;
            seen.insert (id);
            SCOPED_TRACE (id);
            EXPECT_EQ (c->dimmed, dim);
            if (dim)
            {
                // The tolerance is needed because a component keeps its alpha as one byte: 0.32
                // becomes 82 of 255, which reads back as about 0.3216.
                EXPECT_NEAR (c->getAlpha(), 0.32f, 0.003f);
            }
            else
            {
                EXPECT_FLOAT_EQ (c->getAlpha(), 1.0f);
            }
            // A control may be disabled only by its card, and not even then when the card keeps
            // its controls enabled. The dimmed flag has no part in the expected value.
            EXPECT_EQ (c->isEnabled(), card->enabled || card->keepControlsEnabled) << "dimming never disables";
        }
    return seen;
}

void showPage (CQ7GuiTest::AdvancedOnDesktop& d, int tab, int page)
{
    // A failed assertion here returns from this helper only, so the calling test runs on with the
    // old page.
    ASSERT_TRUE (d.click (*d.panel().getTabStrip().getTab (tab)));
    ASSERT_EQ (d.panel().getCurrentPage(), page);
    // Ticks the editor before the caller reads alphas and flags of the page just opened.
    d.editor->ticks (3);
}

// The window as the display shows it, and the window's pixel under a point of a component.
struct Shot
{
    juce::Image image;
    // Not owned: a shot can be used only while the fixture's window exists.
    juce::Component* window = nullptr;

    juce::Point<int> at (juce::Component& c, juce::Point<float> local) const
    {
        // Goes through every offset and scale between c and the window, so callers give positions
        // in c's own units at 100 % and 150 % alike.
        return window->getLocalPoint (&c, local).roundToInt();
    }
    juce::Colour pixel (juce::Component& c, juce::Point<float> local) const
    {
        const auto p = at (c, local);
        return image.getPixelAt (p.x, p.y);
    }
    // The first whole pixel row at or below a point of c (a strip's first fully covered row).
    juce::Colour pixelFrom (juce::Component& c, juce::Point<float> local) const
    {
        // Rounding to the nearest pixel could hit the half covered row above a strip. Rounding y
        // up avoids that: 10.4 reads row 11. The small subtraction keeps float noise from skipping
        // a row, so 10.0005 still reads row 10.
        const auto p = window->getLocalPoint (&c, local);
        return image.getPixelAt ((int) std::floor (p.x), (int) std::ceil (p.y - 0.001f));
    }
    // The darkest and the brightest green level inside an area of c.
    std::pair<int, int> greenRange (juce::Component& c, juce::Rectangle<int> area) const
    {
        const auto r = window->getLocalArea (&c, area);
        // Starts from the reversed extremes, so the first pixel sets both. An empty area gives
        // back { 255, 0 }.
        int lo = 255, hi = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
            {
                const int g = image.getPixelAt (x, y).getGreen();
                lo = std::min (lo, g);
                hi = std::max (hi, g);
            }
        return { lo, hi };
    }
};

Shot shoot (CQ7GuiTest::AdvancedOnDesktop& d)
{
    // Lets pending messages run first, so that the snapshot holds the state after the last change.
    CQ7Test::pumpFor (50);
    // At a scale factor of 1 one image pixel is one window unit, which is what lets Shot use
    // window coordinates as pixel positions.
    return { d.window->createComponentSnapshot (d.window->getLocalBounds(), true, 1.0f), d.window.get() };
}
} // namespace

// Walks through three pages with one sound loaded. Each page adds the IDs it could check to one
// set, and the end of the test demands that no ID of the row is missing from it.
TEST (DimStepsWindow, WhatEachSoundDimsOnTheSynthModAndFxPages)
{
    for (const int scale : kScales)
        for (const auto& row : dimRows())
        {
            SCOPED_TRACE (juce::String (row.sound) + " @" + juce::String (scale));
            CQ7GuiTest::AdvancedOnDesktop d;
            ASSERT_TRUE (d.loadFactorySound (row.sound));
            auto& panel = d.openPage (scale, kSynthTab, AdvancedPanel::synthPage);
            const int part = d.processor.getEditedPart();
            std::set<juce::String> checked;
            // Confirms the value on which the row's expectation for pitchEnvDecay depends, before
            // any dimming is judged.
            EXPECT_EQ (d.processor.getPatchValue (part, "pitchEnvAmt"), row.pitchEnvAmount);

            const auto synth = checkControlsOnPage (panel, row);
            checked.insert (synth.begin(), synth.end());
            // Cards carry a dimmed flag of their own, separate from the flags of the controls on
            // them.
            for (const bool dim : { true, false })
                for (const auto& title : dim ? row.dimmedCards : row.brightCards)
                    EXPECT_EQ (cardOf (panel, title).dimmed, dim) << title;
            d.picture (tag (row.picture, scale));

            showPage (d, kModTab, AdvancedPanel::modPage);
            const auto mod = checkControlsOnPage (panel, row);
            checked.insert (mod.begin(), mod.end());

            // A real click on LFO 1's Sync swaps which of its two rates is dim, as one undo step.
            auto& lfo1 = cardOf (panel, "LFO 1");
            auto& rate = controlOf (lfo1, "lfoRate");
            auto& note = controlOf (lfo1, "lfoSyncNote");
            auto& sync = controlOf (lfo1, "lfoSync");
            ASSERT_NE (sync.toggle, nullptr);
            // Both sounds start with the sync off, as lfoSyncNote is among their dimmed controls.
            // The first click turns it on and dims the free rate; the second turns it off again,
            // which also restores the sound for the FX page.
            for (const float expectedSync : { 1.0f, 0.0f })
            {
                SCOPED_TRACE (expectedSync);
                // Made anew before each click, so that the count covers this click alone.
                const CQ7Test::UndoSteps steps (d.processor);
                ASSERT_TRUE (d.click (*sync.toggle)) << "the click reached Sync";
                // The flags and alphas are read only after these ticks, which give the panel its
                // turn to follow the parameter.
                d.editor->ticks (2);
                EXPECT_EQ (d.processor.getPatchValue (part, "lfoSync"), expectedSync);
                EXPECT_EQ (steps.count(), 1);
                // Exactly one of the two rates is dim at a time: the free rate when synced, the
                // note value when not.
                EXPECT_EQ (rate.dimmed, expectedSync > 0.5f);
                EXPECT_EQ (note.dimmed, expectedSync < 0.5f);
                EXPECT_NEAR (rate.getAlpha(), expectedSync > 0.5f ? 0.32f : 1.0f, 0.003f);
                EXPECT_NEAR (note.getAlpha(), expectedSync > 0.5f ? 1.0f : 0.32f, 0.003f);
            }

            showPage (d, kFxTab, AdvancedPanel::fxPage);
            const auto fx = checkControlsOnPage (panel, row);
            checked.insert (fx.begin(), fx.end());
            int effectControls = 0;
            for (const auto& s : Access::sections (panel))
            {
                // A negative slot marks a card that is not an effect slot.
                if (s.fxSlot < 0)
                    continue;
                for (const auto* c : s.controls)
                {
                    ++effectControls;
                    // Stricter than checkControlsOnPage, which looks only at listed IDs: here an
                    // effect control that is missing from the dimmed list must be bright.
                    const bool expectDim =
                        std::find (row.dimmed.begin(), row.dimmed.end(), c->paramId) != row.dimmed.end();
                    EXPECT_EQ (looksDimmed (*c), expectDim) << s.title << " " << c->paramId;
                    // Does not consult the list, so a wrong entry in it cannot excuse a dim
                    // control on an EQ card or in a sound whose effects are all bright.
                    if (row.effectsBright || s.fxKind == (int) FxKind::EQ)
                    {
                        EXPECT_FALSE (looksDimmed (*c)) << s.title << " " << c->paramId;
                    }
                }
            }
            // Guards against a loop that found hardly any effect controls and so passed without
            // testing much.
            EXPECT_GT (effectControls, 12);
            if (! row.effectsBright)
            {
                // The Modulation effect is synced to a half note, so its free rate is the one dimmed.
                auto* syncNote = findControl (panel, "fxSlot2P7");
                ASSERT_NE (syncNote, nullptr);
                ASSERT_NE (syncNote->combo, nullptr);
                EXPECT_EQ (syncNote->combo->getText(), "1/2");
                EXPECT_FALSE (looksDimmed (*syncNote));
                d.picture (tag ("advanced-dim-fx-warm-tine", scale));
            }

            for (const auto* ids : { &row.dimmed, &row.bright })
                for (const auto& id : *ids)
                    EXPECT_EQ (checked.count (id), 1u) << id << " was on no page";
        }
}

// Checks drawn pixels as well as flags: title text, card surfaces and diagram lines are measured
// in one snapshot, and only then is the algorithm changed for the sheet of all eight.
TEST (DimStepsWindow, WarmTineDimmedOperatorCardsAndTheAlgorithmDiagram)
{
    for (const int scale : kScales)
    {
        SCOPED_TRACE (scale);
        CQ7GuiTest::AdvancedOnDesktop d;
        ASSERT_TRUE (d.loadFactorySound ("Warm Tine EP"));
        auto& panel = d.openPage (scale, kSynthTab, AdvancedPanel::synthPage);
        const int part = d.processor.getEditedPart();
        // Taken once, before any parameter changes, so all the pixel checks down to the diagram's
        // lines see the sound as loaded.
        const auto shot = shoot (d);

        // Titles: the bright cards' text reaches the title colour, the dimmed cards' only 0x66 of it over
        // their surface.
        for (int op = 1; op <= 6; ++op)
        {
            SCOPED_TRACE (op);
            auto& card = cardOf (panel, "OP " + juce::String (op));
            ASSERT_TRUE (controlOf (card, "fmOp" + juce::String (op) + "Level").isShowing());
            // op counts from 1 here, so the even operators are the dimmed ones.
            EXPECT_EQ (card.dimmed, op % 2 == 0);
            // Within the title's rectangle the darkest green is taken as the surface and the
            // brightest as the text.
            const auto [surface, text] = shot.greenRange (panel, card.titleRect);
            const double titleGreen = 0xf6;
            // 0x66 of 255 is 0.4. With a surface of 64 a dimmed title should reach 64 + (246 - 64)
            // * 0.4, about 137, while a bright title should reach 246 whatever its surface.
            const double expected = op % 2 == 0 ? surface + (titleGreen - surface) * 0x66 / 255.0 : titleGreen;
            EXPECT_NEAR (text, expected, 12.0) << "surface " << surface;
        }

        // Surfaces: wherever neither card draws anything of its own, a dimmed card's surface lies half way
        // between the ground colour and the bright card's surface.
        {
            auto& bright = cardOf (panel, "OP 1");
            auto& dim = cardOf (panel, "OP 2");
            // The same offset is read in both cards, which compares like with like only if the
            // cards are equally wide.
            ASSERT_EQ (bright.cardRect.getWidth(), dim.cardRect.getWidth());
            const juce::Colour ground (0xff2b3038);
            int compared = 0, differing = 0;
            // Stays 10 units inside the card to avoid its edges, and samples every third point to
            // keep the number of checks down.
            for (int y = 10; y < bright.cardRect.getHeight() - 10; y += 3)
                for (int x = 10; x < bright.cardRect.getWidth() - 10; x += 3)
                {
                    const juce::Point<int> rel (x, y);
                    // True where the card shows bare surface. The margin of 2 around the title and
                    // the visible controls keeps their soft edges out of the comparison.
                    const auto free = [&] (const Section& s)
                    {
                        const auto p = s.cardRect.getPosition() + rel;
                        if (s.titleRect.expanded (2).contains (p))
                            return false;
                        for (const auto* c : s.controls)
                            if (c->isVisible() && c->getBounds().expanded (2).contains (p))
                                return false;
                        return true;
                    };
                    // The point must be bare in both cards, because a control in either one would
                    // spoil the colour comparison.
                    if (! free (bright) || ! free (dim))
                        continue;
                    const auto b = shot.pixel (panel, (bright.cardRect.getPosition() + rel).toFloat());
                    const auto m = shot.pixel (panel, (dim.cardRect.getPosition() + rel).toFloat());
                    // For a bright surface with green 80 over the ground's 48, the dimmed card
                    // should show 64, give or take 4.
                    const auto half = ground.interpolatedWith (b, 0.5f);
                    ++compared;
                    // Counts points where the two cards really differ. Were both surfaces close to
                    // the ground colour, the half-way check would hold even without dimming.
                    differing += std::abs (b.getGreen() - m.getGreen()) >= 3 ? 1 : 0;
                    EXPECT_NEAR (m.getRed(), half.getRed(), 4) << rel.toString();
                    EXPECT_NEAR (m.getGreen(), half.getGreen(), 4) << rel.toString();
                    EXPECT_NEAR (m.getBlue(), half.getBlue(), 4) << rel.toString();
                }
            // Fails if the controls left too few bare points for the comparison to mean anything.
            EXPECT_GT (compared, 20);
            EXPECT_GT (differing, compared / 2) << "the half surface is visibly darker";
        }

        // The diagram: "3: 3x2-op" with the even operators at level 0 and feedback 0.12.
        auto& algo = cardOf (panel, "FM Algo");
        ASSERT_NE (algo.fmView, nullptr);
        auto& view = *algo.fmView;
        ASSERT_TRUE (view.isShowing());
        // The parameter counts from 0, so the value 2 is the algorithm labelled 3.
        EXPECT_EQ (d.processor.getPatchValue (part, "fmAlgo"), 2.0f);
        EXPECT_NEAR (d.processor.getPatchValue (part, "fmFeedback"), 0.12f, 1e-6f);
        const auto& diagram = view.diagram;
        EXPECT_EQ (diagram.algorithm, 2);
        ASSERT_EQ (diagram.boxes.size(), 6u);
        for (const auto& box : diagram.boxes)
        {
            // box.op counts from 0, unlike op in the title loop: an even index is OP 1, 3 or 5.
            // Those are the carriers, and also the only operators with a level above 0.
            EXPECT_EQ (box.carrier, box.op % 2 == 0) << "OP " << box.op + 1;
            EXPECT_EQ (box.level > 0.0f, box.op % 2 == 0) << "OP " << box.op + 1;
        }
        std::vector<const CQ7FmAlgo::Link*> modulation, outputs, loops;
        // Sorts the links by shape. Outputs are recognised first by their flag; of the rest, four
        // points mean a feedback loop and any other number a modulation link.
        for (const auto& link : diagram.links)
            (link.output ? outputs : link.points.size() == 4 ? loops : modulation).push_back (&link);
        // Asserted rather than expected, as the code below indexes the boxes by link number and
        // the loops by 0 and 1.
        ASSERT_EQ (modulation.size(), 3u);
        EXPECT_EQ (outputs.size(), 3u);
        ASSERT_EQ (loops.size(), 2u);
        // A rectangle does not contain points on its right and bottom edges, where a link may well
        // start or end, so it is widened slightly.
        const auto touches = [] (const CQ7FmAlgo::Box& box, juce::Point<float> p)
        { return box.rect.expanded (0.01f).contains (p); };
        for (size_t k = 0; k < modulation.size(); ++k)
        {
            const auto& link = *modulation[k];
            // Link k runs from box 2k + 1 to box 2k: for k = 1, from box 3 to box 2.
            const auto& from = diagram.boxes[2 * k + 1];
            const auto& to = diagram.boxes[2 * k];
            SCOPED_TRACE ("link " + juce::String (from.op + 1) + "->" + juce::String (to.op + 1));
            EXPECT_TRUE (touches (from, link.points.front()));
            EXPECT_TRUE (touches (to, link.points.back()));
            // The modulators are at level 0, so their links carry nothing and are drawn at the
            // faintest strength, which the pixels below confirm.
            EXPECT_EQ (link.intensity, 0.0f);
            // On the display: white at alpha 0.28 over the well, across the line's middle.
            const auto mid = (link.points.front() + link.points.back()) / 2.0f;
            // A step at right angles to the link: sideways for a vertical one, up and down for any
            // other.
            const auto across = link.points.front().x == link.points.back().x ? juce::Point<float> (1.0f, 0.0f)
                                                                              : juce::Point<float> (0.0f, 1.0f);
            int well = 255, line = 0;
            // Samples 33 points from 4 units before the line to 4 after it. The darkest is taken
            // as the well and the brightest as the line.
            for (float t = -4.0f; t <= 4.0f; t += 0.25f)
            {
                const int g = shot.pixel (view, mid + across * t).getGreen();
                well = std::min (well, g);
                line = std::max (line, g);
            }
            // With a well of 40 the full line would be 40 + 215 * 0.28, about 100. The reading may
            // lie between 70 and 104, because a thin line need not cover a whole pixel.
            const double full = well + (255 - well) * 0.28;
            EXPECT_LE (line, full + 4.0) << "well " << well;
            EXPECT_GE (line, well + (full - well) * 0.5) << "well " << well;
        }
        // The first loop carries the full feedback amount and the second half of it, 0.12 and
        // 0.06.
        EXPECT_NEAR (loops[0]->intensity, 0.12f, 1e-6f);
        EXPECT_NEAR (loops[1]->intensity, 0.06f, 1e-6f);
        EXPECT_TRUE (touches (diagram.boxes[0], loops[0]->points.front()));
        EXPECT_TRUE (touches (diagram.boxes[1], loops[1]->points.front()));

        // The eight algorithms in the card's own view, as the display shows them.
        const float s = (float) scale / 100.0f;
        // The view's size in window pixels, rounded up, plus a gap. The extra 36 in the height
        // hold the 20 high label, the 4 below it and the space to the next row.
        const int cellW = (int) std::ceil ((float) view.getWidth() * s) + 20;
        const int cellH = (int) std::ceil ((float) view.getHeight() * s) + 36;
        juce::Image sheet (juce::Image::RGB, 4 * cellW + 10, 2 * cellH + 10, true);
        {
            // Lives in a block of its own, so that drawing is finished before the sheet is written
            // to its file.
            juce::Graphics g (sheet);
            g.fillAll (juce::Colour (0xff2b3038));
            const auto* algoParam = d.processor.findPatchParameter ("fmAlgo");
            ASSERT_NE (algoParam, nullptr);
            for (int a = 0; a < 8; ++a)
            {
                d.processor.setPatchValue (part, "fmAlgo", (float) a);
                // The diagram is rebuilt from the parameter on a tick, so it is read only after
                // these.
                d.editor->ticks (2);
                EXPECT_EQ (view.diagram.algorithm, a);
                CQ7Test::pumpFor (20);
                const auto snap = shoot (d);
                const auto area = d.window->getLocalArea (&view, view.getLocalBounds());
                // Fills four columns and two rows: algorithm 5 goes to column 1, row 1.
                const int x = 10 + (a % 4) * cellW, y = 10 + (a / 4) * cellH;
                g.setColour (juce::Colour (0xfff3f6f9));
                g.setFont (13.0f);
                // The parameter's text is asked for with a value normalised to 0..1, hence the
                // conversion of the index.
                g.drawText (algoParam->getText (algoParam->convertTo0to1 ((float) a), 64), x, y, cellW - 10, 20,
                            juce::Justification::centredLeft);
                g.drawImageAt (snap.image.getClippedImage (area), x, y + 24);
            }
        }
        CQ7GuiTest::writePng (sheet, tag ("advanced-fm-algos", scale));
    }
}

namespace
{
using Steps = std::array<float, CQ7StepBars::kSteps>;

// Reads the eight steps from the edited part's parameters, not from the view, so the tests can
// compare the two.
Steps patchSteps (CaldrixAudioProcessor& p)
{
    Steps v {};
    const int part = p.getEditedPart();
    for (size_t k = 0; k < v.size(); ++k)
        v[k] = p.getPatchValue (part, CQ7IDs::lfoStepParamIds()[k].getParamID());
    return v;
}

// The bars' geometry as the view draws it: span s, centre line c, bar k's centre x, value v's y.
struct BarGeometry
{
    // The declaration order matters: members are initialised in this order, and c is computed from
    // s.
    float w, s, c;
    // Leaves 6 units free above and below the bars. A view 112 high has s = 100 and c = 56, so the
    // value 1 lies at y = 6 and -1 at y = 106.
    explicit BarGeometry (const juce::Component& v)
        : w ((float) v.getWidth()), s ((float) v.getHeight() - 12.0f), c (6.0f + s / 2.0f)
    {}
    // The bar edges are whole units from integer division, and the centre is their mean. For a
    // width of 300 bar 1 runs from 37 to 75, with its centre at 56.
    float x (int k) const { return ((float) (k * (int) w / 8) + (float) ((k + 1) * (int) w / 8)) / 2.0f; }
    float y (float v) const { return c - v * s / 2.0f; }
    juce::Point<float> at (int k, float v) const { return { x (k), y (v) }; }
};
} // namespace

// Goes from what the loaded steps look like, through a chain of edits that build on each other, to
// a wheel and a drag that must work beside the bars. The drawer is kept scrolled throughout the
// edits to show that the bars keep their wheel events.
TEST (DimStepsWindow, StepBarsReplaceLfoOnesGraphAndTakeRealEditsBesideEnvelopeThree)
{
    for (const int scale : kScales)
    {
        SCOPED_TRACE (scale);
        CQ7GuiTest::AdvancedOnDesktop d;
        ASSERT_TRUE (d.loadFactorySound ("808 Sub"));
        d.processor.beginManualEdit(); // an edit of its own, as the shape menu makes it
        // With this shape LFO 1's card shows the step bars in place of its graph, as checked
        // below.
        d.processor.setPatchValue (d.processor.getEditedPart(), "lfoShape", 7.0f);
        d.processor.endManualEdit();
        auto& panel = d.openPage (scale, kModTab, AdvancedPanel::modPage);
        const int part = d.processor.getEditedPart();

        auto& lfo1 = cardOf (panel, "LFO 1");
        ASSERT_NE (lfo1.stepView, nullptr);
        auto& bars = *lfo1.stepView;
        EXPECT_TRUE (bars.isShowing());
        // The graph still exists but is hidden, and the bars take over exactly its rectangle.
        EXPECT_FALSE (lfo1.graph->isVisible());
        EXPECT_EQ (bars.getBounds(), lfo1.graphRect);
        auto& env3 = cardOf (panel, "Env 3");
        EXPECT_TRUE (env3.enabled) << "a slot uses Env 3";
        ASSERT_NE (env3.graph, nullptr);
        EXPECT_TRUE (env3.graph->isShowing());
        EXPECT_TRUE (cardOf (panel, "LFO 2").graph->isShowing());

        // The sound's steps, each bar's cap at c - v s/2 (at its bottom for a negative value) on the display.
        const Steps sound { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -0.5f, 0.0f, 0.5f };
        // Exact comparison works because each of these values has an exact float representation.
        EXPECT_EQ (patchSteps (d.processor), sound);
        const BarGeometry geo (bars);
        {
            const auto shot = shoot (d);
            // Accepts a deviation of 24 in each channel from the cap's colour, which leaves room
            // for blending.
            const auto isCap = [] (juce::Colour c)
            {
                return std::abs (c.getRed() - 0x9c) <= 24 && std::abs (c.getGreen() - 0xcb) <= 24 &&
                       std::abs (c.getBlue() - 0xf0) <= 24;
            };
            for (int k = 0; k < 8; ++k)
            {
                SCOPED_TRACE ("bar " + juce::String (k + 1));
                EXPECT_FLOAT_EQ (bars.values[k], sound[(size_t) k]);
                const float v = sound[(size_t) k], y = geo.y (v);
                // The cap is 2 high and lies inside the bar's end. With s = 100 and c = 56, the
                // value 0.5 has its cap from 31 to 33 and -0.5 from 79 to 81; for 0 the cap
                // straddles the centre line.
                const float capTop = v > 0.0f ? y : v < 0.0f ? y - 2.0f : geo.c - 1.0f;
                // Two units past the cap on the side away from the centre line, where the bar must
                // have ended.
                const float beyond = v >= 0.0f ? capTop - 2.0f : y + 2.0f;
                const auto cap = shot.pixelFrom (bars, { geo.x (k), capTop });
                EXPECT_TRUE (isCap (cap)) << cap.toDisplayString (false);
                EXPECT_LT (shot.pixel (bars, { geo.x (k), beyond }).getBlue(), 0x70) << "nothing beyond the cap";
            }
        }

        auto* peer = d.window->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto down = juce::ModifierKeys::leftButtonModifier;
        // With the button in mods this is a press or a drag, without it a move or a release,
        // depending on the event before.
        const auto mouse = [&] (juce::Point<float> p, juce::ModifierKeys mods)
        {
            CQ7GuiTest::sendMouse (*peer, d.peerPoint (bars, p), mods);
            CQ7Test::pumpFor (5);
        };
        // Goes to the window's peer, so the component that has the keyboard focus receives it.
        const auto key = [&] (const juce::KeyPress& k)
        {
            peer->handleKeyPress (k);
            CQ7Test::pumpFor (20);
        };
        auto& viewport = d.editor->getDrawer().getViewport();
        const auto wheel = [&] (juce::Component& c, juce::Point<float> p, float deltaY)
        {
            // Zeroed first, so only the vertical delta is set and no flag holds a stray value.
            juce::MouseWheelDetails details {};
            details.deltaY = deltaY;
            // A plain move puts the pointer on the spot before the wheel turns.
            CQ7GuiTest::sendMouse (*peer, d.peerPoint (c, p), {});
            peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, d.peerPoint (c, p),
                                    juce::Time::currentTimeMillis(), details);
            CQ7Test::pumpFor (20);
        };

        // The drawer gets room to scroll either way, so that a wheel passed on would move it.
        if (! viewport.canScrollVertically())
            panel.setSize (panel.getWidth(), viewport.getHeight() + 400);
        ASSERT_TRUE (viewport.canScrollVertically());
        // Away from 0, because at the very top a wheel step up could not move the drawer and the
        // check for no scrolling would prove nothing.
        constexpr int kScrolled = 60;
        viewport.setViewPosition (0, kScrolled);
        ASSERT_EQ (viewport.getViewPositionY(), kScrolled);

        // One edit and the state it must leave. The rows run in order and build on each other, so
        // after holds the results of all earlier rows too; moving or removing a row changes what
        // the later ones expect.
        struct Edit
        {
            const char* what;
            std::function<void()> act;
            Steps after;
            int undoSteps;
            // The selected bar counted from 0, while the descriptions count from 1.
            int selected;
        };
        const Edit edits[] = {
            { "a click on bar 3 at 0.75",
              [&]
              {
                  mouse (geo.at (2, 0.75f), down);
                  mouse (geo.at (2, 0.75f), {});
              },
              { 1.0f, 0.5f, 0.75f, -0.5f, -1.0f, -0.5f, 0.0f, 0.5f },
              1,
              2 },
            { "a drag from bar 2 at 0.8 to bar 6 at -0.6",
              [&]
              {
                  mouse (geo.at (1, 0.8f), down);
                  // Each move falls by 0.35 from the starting 0.8, giving 0.45, 0.1, -0.25 and
                  // -0.6 for bars 3 to 6. The button stays down throughout, so the whole drag has
                  // to be one undo step.
                  for (int k = 2; k <= 5; ++k)
                      mouse (geo.at (k, 0.8f - 0.35f * (float) (k - 1)), down);
                  mouse (geo.at (5, -0.6f), {});
              },
              { 1.0f, 0.8f, 0.45f, 0.1f, -0.25f, -0.6f, 0.0f, 0.5f },
              1,
              5 },
            { "a wheel step up over bar 8",
              [&] { wheel (bars, geo.at (7, -0.9f), 1.0f); },
              { 1.0f, 0.8f, 0.45f, 0.1f, -0.25f, -0.6f, 0.0f, 0.52f },
              1,
              7 },
            { "Left",
              [&] { key (juce::KeyPress (juce::KeyPress::leftKey)); },
              { 1.0f, 0.8f, 0.45f, 0.1f, -0.25f, -0.6f, 0.0f, 0.52f },
              0,
              6 },
            { "Up",
              [&] { key (juce::KeyPress (juce::KeyPress::upKey)); },
              { 1.0f, 0.8f, 0.45f, 0.1f, -0.25f, -0.6f, 0.05f, 0.52f },
              1,
              6 },
            { "Right",
              [&] { key (juce::KeyPress (juce::KeyPress::rightKey)); },
              { 1.0f, 0.8f, 0.45f, 0.1f, -0.25f, -0.6f, 0.05f, 0.52f },
              0,
              7 },
            { "a double-click on bar 4, 0.25 typed and Return",
              [&]
              {
                  // Both clicks point at -0.7, while the bar holds 0.1. The entry must still offer
                  // 0.1, and the whole edit counts as one undo step, so the clicks may not leave a
                  // value of their own behind.
                  for (int i = 0; i < 2; ++i)
                  {
                      mouse (geo.at (3, -0.7f), down);
                      mouse (geo.at (3, -0.7f), {});
                  }
                  // Returns from this action only; the checks after it still run and report the
                  // unchanged step.
                  ASSERT_NE (bars.entryEditor, nullptr) << "the entry opened";
                  EXPECT_EQ (bars.entryEditor->getText(), bars.binding.valueText (3, 0.1f)) << "the old value";
                  // The typed keys go to whatever has the focus, so they must wait until the entry
                  // has it.
                  EXPECT_TRUE (CQ7GuiTest::pumpUntil ([&] { return bars.entryEditor->hasKeyboardFocus (false); }));
                  // Each key press carries its character as text as well as its key code, as a
                  // typed key does.
                  for (const char c : juce::String ("0.25"))
                      key (juce::KeyPress ((int) c, {}, (juce::juce_wchar) c));
                  key (juce::KeyPress (juce::KeyPress::returnKey));
                  CQ7GuiTest::pumpUntil ([&] { return bars.entryEditor == nullptr; }, 2000);
                  EXPECT_EQ (bars.entryEditor, nullptr) << "Return closed the entry";
              },
              { 1.0f, 0.8f, 0.45f, 0.25f, -0.25f, -0.6f, 0.05f, 0.52f },
              1,
              3 },
        };
        for (const auto& edit : edits)
        {
            SCOPED_TRACE (edit.what);
            // Created before the action in every round, so earlier edits are not counted again.
            const CQ7Test::UndoSteps steps (d.processor);
            edit.act();
            d.editor->ticks (2);
            const auto now = patchSteps (d.processor);
            for (size_t k = 0; k < now.size(); ++k)
            {
                EXPECT_NEAR (now[k], edit.after[k], 1e-5f) << "step " << k + 1;
                // The view must follow the processor, so it is compared with the values just read
                // and not with the expected ones.
                EXPECT_FLOAT_EQ (bars.values[k], now[k]) << "step " << k + 1;
            }
            EXPECT_EQ (steps.count(), edit.undoSteps);
            EXPECT_EQ (bars.selectedStep, edit.selected);
            EXPECT_EQ (viewport.getViewPositionY(), kScrolled) << "the drawer did not scroll";
            // Only the first row selects bar 2, so this checks the focus right after the plain
            // click, on which the later key rows depend.
            if (edit.selected == 2)
            {
                EXPECT_TRUE (bars.hasKeyboardFocus (false)) << "a click gives the bars the keys";
            }
        }

        // The same wheel beside the card scrolls the drawer: the bars keep theirs.
        wheel (panel, { (float) lfo1.cardRect.getRight() + 5.0f, (float) bars.getBounds().getCentreY() }, 1.0f);
        // Proves that the wheel helper can move the drawer at all; without it the unchanged
        // position during the edits could be an accident.
        EXPECT_LT (viewport.getViewPositionY(), kScrolled) << "a wheel the bars do not take scrolls the drawer";
        viewport.setViewPosition (0, 0);
        // Lays the drawer out again, as the panel may have been made taller above, before
        // positions in another card are used.
        d.editor->getDrawer().resized();
        d.editor->ticks (2);

        // Env 3's attack handle dragged to the right: a longer attack, one undo step.
        {
            auto& g = *env3.graph;
            // Asserted because the first handle is read below.
            ASSERT_FALSE (g.data.handles.empty());
            const float before = d.processor.getPatchValue (part, "env3A");
            const CQ7Test::UndoSteps steps (d.processor);
            // Fixed before the drag. The handle moves along with the pointer, so looking it up
            // again at each step would add to the distance.
            const auto handle = g.toPixel (g.data.handles[0]);
            CQ7GuiTest::sendMouse (*peer, d.peerPoint (g, handle), down);
            // Six moves of 4 units with the button held, then a release at the last point, 24
            // units to the right.
            for (int i = 1; i <= 6; ++i)
                CQ7GuiTest::sendMouse (*peer, d.peerPoint (g, handle + juce::Point<float> (4.0f * (float) i, 0.0f)),
                                       down);
            CQ7GuiTest::sendMouse (*peer, d.peerPoint (g, handle + juce::Point<float> (24.0f, 0.0f)), {});
            CQ7Test::pumpFor (20);
            EXPECT_GT (d.processor.getPatchValue (part, "env3A"), before);
            EXPECT_EQ (steps.count(), 1);
        }

        // The mouse resting over bar 2 lights its column and shows its value pill.
        mouse (geo.at (1, 0.0f), {});
        EXPECT_EQ (bars.hoverStep, 1);
        d.picture (tag ("advanced-steps-mod", scale));
    }
}
