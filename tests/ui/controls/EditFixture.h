#pragma once

#include "engine/CQ7Clock.h"
#include "ui/controls/PatchSlider.h"

#include "support/EditRig.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

namespace CQ7EditTest
{
// A processor to edit, its undo steps counted from the start, the clock pinned (released afterwards)
// and a patch slider with room for a drag (its travel is about x = 10 .. 210).
struct EditFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> processor = CQ7Test::makeEditProcessor();
    CQ7Test::UndoSteps steps { *processor };
    PatchSlider slider;

    EditFixture()
    {
        CQ7Clock::setNowForTests (100000);
        slider.setBounds (0, 0, 300, 24);
        slider.setVisible (true);
    }
    ~EditFixture() override { CQ7Clock::setNowForTests (0); }

    int part() const { return processor->getEditedPart(); }
    float value (const juce::String& id) const { return processor->getPatchValue (part(), id, -1.0f); }

    // Puts a value into the part's live patch as it stands, past the patch store's snapping and clamping.
    void storeLive (const juce::String& id, float v)
    {
        const int position = processor->patchIndexOf (id);
        ASSERT_GE (position, 0) << id;
        (*processor->getPart (part())).patch[position].store (v);
    }

    void press (PatchSlider& s, float x, juce::ModifierKeys mods = CQ7Test::leftButton)
    {
        s.mouseDown (CQ7Test::mouseEvent (s, { x, 12.0f }, mods));
    }
    void drag (PatchSlider& s, float x) { s.mouseDrag (CQ7Test::mouseEvent (s, { x, 12.0f }, CQ7Test::leftButton)); }
    void release (PatchSlider& s, float x) { s.mouseUp (CQ7Test::mouseEvent (s, { x, 12.0f }, {})); }

    // One wheel notch; the slider ignores a wheel event with the time of the one before.
    void wheel (PatchSlider& s, float deltaY)
    {
        static juce::int64 time = 5000;
        time += 10;
        s.mouseWheelMove (CQ7Test::mouseEvent (s, { 50.0f, 12.0f }, {}, 0, time), CQ7Test::wheelNotch (deltaY));
    }

    juce::Label* valueBox (PatchSlider& s)
    {
        for (auto* child : s.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }
};
} // namespace CQ7EditTest
