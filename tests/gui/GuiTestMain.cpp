// The display tests' entry: the framework's GUI side lives for the whole run, on this (the message) thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace CQ7GuiTest
{
void ignoreXErrors();
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    CQ7GuiTest::ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
