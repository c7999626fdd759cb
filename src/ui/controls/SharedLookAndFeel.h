#pragma once

#include "ui/controls/CQ7LookAndFeel.h"

// While at least one of these exists, one process-wide CQ7LookAndFeel is the framework's default, so that
// text the framework makes without a typeface of ours (text editors, alert windows, lists) comes out in
// Inter too. Each window of ours holds one; when the last goes, the framework's own default is back and
// the shared instance is deleted. Message thread only.
class SharedLookAndFeel
{
public:
    SharedLookAndFeel();
    ~SharedLookAndFeel();

    CQ7LookAndFeel& get() const noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE (SharedLookAndFeel)
};
