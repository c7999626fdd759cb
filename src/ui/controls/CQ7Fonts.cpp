#include "ui/controls/CQ7Fonts.h"

#include "BinaryData.h"

namespace CQ7Fonts
{
namespace
{
struct Faces
{
    juce::Typeface::Ptr regular, bold;
};

// Both faces in one guarded static: the framework makes its font list on the first face it loads,
// without a lock, so two threads asking first for one face each must not both reach it.
const Faces& faces()
{
    static const Faces loaded {
        juce::Typeface::createSystemTypefaceFor (BinaryData::InterRegular_otf,
                                                 static_cast<size_t> (BinaryData::InterRegular_otfSize)),
        juce::Typeface::createSystemTypefaceFor (BinaryData::InterBold_otf,
                                                 static_cast<size_t> (BinaryData::InterBold_otfSize)),
    };
    return loaded;
}
} // namespace

juce::Typeface::Ptr getRegularTypeface()
{
    return faces().regular;
}

juce::Typeface::Ptr getBoldTypeface()
{
    return faces().bold;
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
