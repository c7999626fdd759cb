/*
 * Counts its holders to time the life of one shared look-and-feel: the constructor acts on the
 * step from 0 to 1, the destructor on the step back to 0.
 */
#include "ui/controls/SharedLookAndFeel.h"

#include <memory>

namespace
{
int holders = 0;

std::unique_ptr<CQ7LookAndFeel>& shared()
{
    static std::unique_ptr<CQ7LookAndFeel> instance;
    return instance;
}
} // namespace

SharedLookAndFeel::SharedLookAndFeel()
{
    if (holders++ == 0)
    {
        shared() = std::make_unique<CQ7LookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel (shared().get());
        // Fonts resolved under the previous default are cached by name; let them resolve again.
        juce::Typeface::clearTypefaceCache();
    }
}

SharedLookAndFeel::~SharedLookAndFeel()
{
    if (--holders == 0)
    {
        // The default is cleared before the instance is deleted, so the framework is not left
        // pointing at it.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
        shared().reset();
    }
}

CQ7LookAndFeel& SharedLookAndFeel::get() const noexcept
{
    return *shared();
}
