#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace CQ7Test
{
// Counts the repaints a component asks for, on the desktop or not: installed as its cached image (the
// component owns it and deletes it), it hears every invalidation and draws nothing.
class RepaintSpy : public juce::CachedComponentImage
{
public:
    static RepaintSpy& installOn (juce::Component& c)
    {
        auto* spy = new RepaintSpy();
        c.setCachedComponentImage (spy);
        spy->count = 0;
        return *spy;
    }

    int count = 0;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++count;
        return false;
    }
    void releaseResources() override {}
};
} // namespace CQ7Test
