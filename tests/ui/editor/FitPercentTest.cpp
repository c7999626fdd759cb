// The largest scale at which the editor fits a display's user area.

#include "ui/editor/PluginEditor.h"

#include <gtest/gtest.h>

TEST (FitPercent, TheNarrowerOfWidthAndHeightDecidesWithinSeventyFiveToTwoHundred)
{
    struct Case
    {
        int w, h;
        bool keyboard;
        int percent;
    };
    const Case cases[] = {
        { 1600, 900, true, 100 },   // width 1.0, height 1.116
        { 1600, 900, false, 100 },  //
        { 1920, 1080, true, 125 },  // width 1.25, height 1.366
        { 1920, 1080, false, 125 }, // height 1.486: width still decides
        { 1440, 780, true, 87 },    // width 0.875
        { 1280, 720, true, 75 },    // 0.75 is the floor
        { 800, 600, true, 75 },     // far below: still 75
        { 1600, 816, true, 100 },   // height exactly 1.0
        { 1600, 815, true, 99 },    //
        { 1600, 757, false, 99 },   // without the keyboard the height divides by 662
        { 1600, 758, false, 100 },  //
        { 7680, 4320, true, 200 },  // the ceiling
        { 0, 1080, true, 200 },     // an empty user area: the user's choice alone
                                    // decides
        { 1920, 0, true, 200 },
        { -5, -5, false, 200 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (CaldrixAudioProcessorEditor::fitPercentFor (c.w, c.h, c.keyboard), c.percent)
            << c.w << " x " << c.h << (c.keyboard ? " with" : " without") << " the keyboard";
    }
}
