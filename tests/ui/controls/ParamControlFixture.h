#pragma once

#include "dsp/fx/CQ7Fx.h"
#include "engine/CQ7Clock.h"
#include "platform/CQ7Clipboard.h"
#include "ui/controls/CQ7ParamMenu.h"
#include "ui/controls/ParamControl.h"

#include "support/EditRig.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace CQ7ControlTest
{
// A control bound as the caller says (patch key or not), to show that the binding follows from how a
// parameter is bound, not from its ID alone.
struct BoundAs : ParamControl
{
    BoundAs (CaldrixAudioProcessor& p, const juce::String& id, const juce::RangedAudioParameter* param, bool patchKey,
             const juce::String& caption)
        : ParamControl (p, id, param, patchKey, nullptr, caption)
    {}
};

// A processor to edit with its undo steps counted from here, the clock pinned, the clipboard in memory
// and every menu a control would show collected instead.
struct ControlFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> processor = CQ7Test::makeEditProcessor();
    CQ7Test::UndoSteps steps { *processor };
    std::vector<std::pair<juce::String, juce::PopupMenu>> menus;

    ControlFixture()
    {
        CQ7Clock::setNowForTests (100000);
        CQ7Clipboard::useMemoryForTests (true);
        CQ7ParamMenu::globalSinkForTests() = [this] (const juce::String& id, const juce::PopupMenu& menu)
        { menus.emplace_back (id, menu); };
    }
    ~ControlFixture() override
    {
        CQ7ParamMenu::globalSinkForTests() = nullptr;
        CQ7Clipboard::useMemoryForTests (false);
        CQ7Clock::setNowForTests (0);
    }

    int part() const { return processor->getEditedPart(); }
    float value (const juce::String& id) const { return processor->getPatchValue (part(), id, -1.0f); }

    std::unique_ptr<ParamControl> control (const juce::String& id, const juce::String& caption = "Caption")
    {
        return std::make_unique<ParamControl> (*processor, id, caption);
    }

    // Puts kind into the effect slot (1-based) and gives a control of the frame of that kind with this
    // legacy ID, on the slot's generic value of the frame's position.
    std::unique_ptr<ParamControl> frameControl (int slot, FxKind kind, const char* legacyId)
    {
        processor->setPatchValue (part(), "fxSlot" + juce::String (slot), (float) kind);
        for (int i = 0; CQ7Fx::frameFor (kind, i) != nullptr; ++i)
            if (juce::String (CQ7Fx::frameFor (kind, i)->legacyId) == legacyId)
                return std::make_unique<ParamControl> (*processor,
                                                       "fxSlot" + juce::String (slot) + "P" + juce::String (i + 1),
                                                       *CQ7Fx::frameFor (kind, i));
        ADD_FAILURE() << "no frame " << legacyId;
        return nullptr;
    }

    static juce::Label* valueBox (juce::Slider& s)
    {
        for (auto* child : s.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }
};
} // namespace CQ7ControlTest
