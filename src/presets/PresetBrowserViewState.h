#pragma once

#include <juce_core/juce_core.h>

// What the preset browser shows, kept by the processor between two openings of the browser (message
// thread only, not part of the plug-in state). Row numbers count the rows the filter lets through;
// the highlight is given back by its preset file, since a save or a deletion in between moves the
// rows under their numbers.
struct PresetBrowserViewState
{
    juce::String searchText; // as typed
    juce::String activeTag;  // caption of the category chip that is on; empty when none
    bool favouritesOnly = false;
    int topRow = 0;
    int selectedRow = -1;
    juce::File selectedFile; // the highlighted preset; empty when none (selectedRow counts then)
};
