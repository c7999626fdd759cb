/*
 * Moves a set of parameters from their present values to targets along a smooth curve. start sorts
 * the targets: values that cannot glide are written at once, the others get a start value and a
 * target in two maps under the same id. Each timer tick then works out one weight and writes all
 * gliding values in two passes, patch parameters first, until the last tick writes the targets and
 * clears up.
 */
#include "processor/ParameterRamp.h"

#include "engine/CQ7Clock.h"
#include "processor/PluginProcessor.h"

#include <cmath>

void ParameterRamp::start (const std::map<juce::String, float>& targets)
{
    if (processor != nullptr)
        start (processor->getEditedPart(), targets);
}

void ParameterRamp::cancel()
{
    finishGestures();
    fromValues.clear();
    toValues.clear();
    if (isTimerRunning())
        stopTimer();
}

void ParameterRamp::start (int targetPart, const std::map<juce::String, float>& targets)
{
    if (processor == nullptr)
        return;

    // A start during a running ramp replaces it: the old gestures are closed first, and the values
    // reached so far become the new starting points.
    finishGestures();
    fromValues.clear();
    toValues.clear();
    part = targetPart;

    auto& tree = processor->getParameterTree();
    for (auto& [id, value] : targets)
    {
        // Stays null for a patch parameter, and so decides below where the start value is read and
        // whether a gesture is opened.
        juce::RangedAudioParameter* hostParameter = nullptr;
        juce::RangedAudioParameter* parameter = processor->findPatchParameter (id);
        if (parameter == nullptr)
            parameter = hostParameter = tree.getParameter (id);
        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        auto* meaning = processor->frameMeaningFor (part, id);
        const bool glides =
            ! parameter->isDiscrete() && range.interval < 1.0f && (meaning == nullptr || meaning->isContinuous);
        if (! glides)
        {
            processor->writeParam (part, id, value, CaldrixAudioProcessor::WriteMode::OwnGesture);
            continue;
        }

        fromValues[id] = hostParameter != nullptr ? hostParameter->convertFrom0to1 (hostParameter->getValue())
                                                  : processor->getPatchValue (part, id, 0.0f);
        toValues[id] = juce::jlimit (range.start, range.end, value);
        if (hostParameter != nullptr)
        {
            hostParameter->beginChangeGesture();
            openGestures.insert (id);
        }
    }

    // Nothing glides, so a timer left over from a replaced ramp has to stop here.
    if (toValues.empty())
    {
        stopTimer();
        return;
    }
    startMs = CQ7Clock::nowMsHiRes();
    startTimer (kTickMs);
}

void ParameterRamp::finishGestures()
{
    if (processor != nullptr)
        for (auto& id : openGestures)
            if (auto* parameter = processor->getParameterTree().getParameter (id))
                parameter->endChangeGesture();
    // Emptying the set makes a second call harmless: no gesture is ended twice.
    openGestures.clear();
}

void ParameterRamp::timerCallback()
{
    if (processor == nullptr)
    {
        stopTimer();
        return;
    }

    // Progress comes from the clock, not from counting ticks, so late ticks skip ahead and the
    // length holds. At 125 ms t is 0.25 and the weight about 0.146; at 250 ms it is 0.5.
    const double t = std::min (1.0, (CQ7Clock::nowMsHiRes() - startMs) / kDurationMs);
    const bool done = t >= 1.0;
    const float weight = 0.5f - std::cos ((float) t * 3.1415927f) * 0.5f;

    {
        // The inner scope ends the batch before the host parameters are written.
        CaldrixAudioProcessor::PatchWriteBatch batch (*processor, part);
        writePass (true, done, weight);
    }
    writePass (false, done, weight);

    if (done)
    {
        finishGestures();
        fromValues.clear();
        toValues.clear();
        stopTimer();
    }
}

void ParameterRamp::writePass (bool patchParameters, bool done, float weight)
{
    for (auto& [id, target] : toValues)
    {
        if ((processor->findPatchParameter (id) != nullptr) != patchParameters)
            continue;
        auto from = fromValues.find (id);
        if (from == fromValues.end())
            continue;
        // The last step takes the target itself, so no rounding error remains.
        const float value = done ? target : from->second + (target - from->second) * weight;
        processor->writeParam (part, id, value, CaldrixAudioProcessor::WriteMode::InGesture);
    }
}
