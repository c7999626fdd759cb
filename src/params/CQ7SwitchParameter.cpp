/*
 * Holds an on/off parameter in one atomic float. The constructor stores the default position and
 * setValue stores what settle returns, so the value is exactly 0 or 1 after each write. Assignment
 * from bool goes through the host-notifying route, which ends in setValue.
 */
#include "params/CQ7SwitchParameter.h"

#include <cmath>

// value copies defaultPosition, so defaultPosition must stay declared before value in the class.
CQ7SwitchParameter::CQ7SwitchParameter (const juce::ParameterID& id, const juce::String& name, bool defaultValue)
    : juce::RangedAudioParameter (id, name), defaultPosition (defaultValue ? 1.0f : 0.0f), value (defaultPosition)
{}

CQ7SwitchParameter::~CQ7SwitchParameter() = default;

float CQ7SwitchParameter::settle (float position, float current) noexcept
{
    // A NaN fails the >= 0.5 comparison and would switch off, so it is caught first.
    if (std::isnan (position))
        return current;
    return position >= 0.5f ? 1.0f : 0.0f;
}

CQ7SwitchParameter& CQ7SwitchParameter::operator= (bool newValue)
{
    // Assigning the present state sends no notification.
    if (get() != newValue)
        setValueNotifyingHost (newValue ? 1.0f : 0.0f);
    return *this;
}

float CQ7SwitchParameter::getValue() const
{
    return value.load (std::memory_order_relaxed);
}

// Hosts call this from any thread, the audio thread too: one load and one store.
void CQ7SwitchParameter::setValue (float newValue)
{
    value.store (settle (newValue, value.load (std::memory_order_relaxed)), std::memory_order_relaxed);
}

float CQ7SwitchParameter::getDefaultValue() const
{
    return defaultPosition;
}

int CQ7SwitchParameter::getNumSteps() const
{
    return 2;
}

bool CQ7SwitchParameter::isDiscrete() const
{
    return true;
}

bool CQ7SwitchParameter::isBoolean() const
{
    return true;
}

juce::String CQ7SwitchParameter::getText (float position, int) const
{
    // Uses settle's threshold, so a numeric position reads as the state it would set.
    return position >= 0.5f ? TRANS ("On") : TRANS ("Off");
}

float CQ7SwitchParameter::getValueForText (const juce::String& text) const
{
    const auto lower = text.toLowerCase();
    for (const char* on : { "on", "yes", "true" })
        if (lower == TRANS (on))
            return 1.0f;
    for (const char* off : { "off", "no", "false" })
        if (lower == TRANS (off))
            return 0.0f;
    return text.getIntValue() != 0 ? 1.0f : 0.0f;
}
