#pragma once

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace CQ7GuiTest
{
// Writes a snapshot for review into the build's artefact folder, replacing an older one.
inline juce::File writePng (const juce::Image& image, const juce::String& name)
{
    const juce::File dir (CQ7_TEST_ARTEFACTS_DIR);
    dir.createDirectory();
    auto file = dir.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
    return file;
}
} // namespace CQ7GuiTest
