#pragma once

#include "platform/CQ7WebPage.h"

#include <memory>

namespace CQ7Test
{
// Takes every address CQ7WebPage::open would hand to the browser, for the life of the object, so
// no test starts one.
class WebPageRecorder
{
public:
    WebPageRecorder()
    {
        CQ7WebPage::setRecorderForTests (
            [urls = opened] (const juce::String& url)
            {
                urls->add (url);
                return true;
            });
    }

    ~WebPageRecorder() { CQ7WebPage::setRecorderForTests ({}); }

    const juce::StringArray& urls() const { return *opened; }

    WebPageRecorder (const WebPageRecorder&) = delete;
    WebPageRecorder& operator= (const WebPageRecorder&) = delete;

private:
    std::shared_ptr<juce::StringArray> opened = std::make_shared<juce::StringArray>();
};
} // namespace CQ7Test
