#include "ui/controls/CQ7Fonts.h"

#include "BinaryData.h"

namespace CQ7Fonts
{
juce::Typeface::Ptr getRegularTypeface()
{
    // Guarded static: two threads asking first still get one typeface.
    static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (
        BinaryData::InterRegular_otf, static_cast<size_t> (BinaryData::InterRegular_otfSize));
    return face;
}

juce::Typeface::Ptr getBoldTypeface()
{
    static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (
        BinaryData::InterBold_otf, static_cast<size_t> (BinaryData::InterBold_otfSize));
    return face;
}

juce::Font heading (float height)
{
    return bold (height);
}

juce::Font bold (float height)
{
    return juce::Font (getBoldTypeface()).withHeight (height);
}

juce::Font body (float height)
{
    return juce::Font (getRegularTypeface()).withHeight (height);
}

juce::Font mono (float height)
{
    return body (height);
}
} // namespace CQ7Fonts
