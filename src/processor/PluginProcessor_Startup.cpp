// The start-up task (the factory installation, the first-run sound, then the account restore)
// and the first-run sound.

#include "processor/PluginProcessor.h"

#include "engine/PartIndex.h"
#include "online/AccountLockGuard.h"

#include <cstdio>
#include <new>

namespace
{
// The bank, or null after a diagnostic line when memory ran out while building it.
const CQ7FactoryPresets::Bank* bankOrNull (const std::function<const CQ7FactoryPresets::Bank&()>& source)
{
    try
    {
        return source != nullptr ? &source() : nullptr;
    }
    catch (const std::bad_alloc&)
    {
        std::fputs ("CQ7 presets: out of memory while building the factory bank; no factory presets or first-run "
                    "sound until the next start\n",
                    stderr);
        std::fflush (stderr);
        return nullptr;
    }
}
} // namespace

CaldrixAudioProcessor::StartupTask CaldrixAudioProcessor::makeStartupTask()
{
    return { this, cancelFlag, startupTaskRunning, &CQ7FactoryPresets::all };
}

void CaldrixAudioProcessor::postStartupTask()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->hasStopMessageBeenSent())
        return;

    juce::MessageManager::callAsync ([task = makeStartupTask()] { runStartupTask (task); });
}

void CaldrixAudioProcessor::runStartupTask (const StartupTask& task)
{
    // Held for the whole task: the destructor (on any thread) sets the flag, then waits here.
    const juce::ScopedLock running (*task.running);
    if (task.cancelled == nullptr || task.cancelled->load())
        return;
    auto* processor = task.processor.get();
    if (processor == nullptr)
        return;
    startupTasksRunForTests.fetch_add (1);

    // Without a bank (memory ran out) the presets wait for the next start; the account does not.
    if (const auto* bank = bankOrNull (task.bank))
    {
        processor->presetStore.ensureFactoryPresetsInstalled (*bank, task.cancelled.get());
        if (task.cancelled->load())
            return;
        if (! skipFirstRunSoundForTests.load())
            processor->loadFirstRunSound (*bank);
    }

    restoreAccount (processor->accountSession, task.cancelled.get());
    if (task.cancelled->load())
        return;

    processor->refreshAccountStatus ({});
    processor->accountRecheckTicker.startTimer (CQ7Limits::kAccountTickMs);
    // A destructor elsewhere may have stopped the ticker between the test above and the start:
    // the flag it set first is seen here, so the ticker never outlives its stop.
    if (task.cancelled->load())
        processor->accountRecheckTicker.stopTimer();
}

void CaldrixAudioProcessor::restoreAccount (CQ7AccountSession& session, const std::atomic<bool>* cancelled)
{
    // Without the lock, or without a file, the session keeps what it has.
    juce::File file;
    juce::String lockName;
    CQ7AccountSession::resolveSettingsFile (file, lockName);
    const AccountLockGuard guard (lockName, CQ7Limits::kAccountLockTimeoutMs, cancelled);
    if (! guard.isEntered() || file.isDirectory())
        return;

    juce::String refusal;
    const auto root = CQ7AccountSession::readFile (file, refusal);
    if (root == nullptr && refusal.isEmpty())
        return; // no file
    if (refusal.isNotEmpty())
    {
        const auto line = "CQ7 account: " + refusal + " -- signed out\n";
        std::fputs (line.toRawUTF8(), stderr);
        std::fflush (stderr);
    }
    if (root == nullptr || ! session.restoreFrom (*root))
        session.forgetInMemory();
}

void CaldrixAudioProcessor::runFirstRunStep (const std::function<const CQ7FactoryPresets::Bank&()>& source)
{
    if (skipFirstRunSoundForTests.load())
        return;
    if (const auto* bank = bankOrNull (source))
        loadFirstRunSound (*bank);
}

bool CaldrixAudioProcessor::loadFirstRunSound (const CQ7FactoryPresets::Bank& bank)
{
    // The state restore holds this lock throughout: a restore lands wholly before or after.
    const juce::ScopedLock startup (startupLock);
    if (startupSoundState.load() > startupRejected)
        return false;

    const auto* entry = CQ7FactoryPresets::find (bank, CQ7FactoryPresets::kFirstRunName);
    if (entry == nullptr || ! applyAISound (PresetStore::soundOf (*entry), true))
        return false;

    const int part = getEditedPart();
    const auto name = juce::String::fromUTF8 (entry->name);
    if (CQ7PartIndex::isValid (part))
    {
        const juce::ScopedLock lock (promptLock);
        lastPrompts[(size_t) part] = juce::String::fromUTF8 (entry->description);
    }
    promptRevision.fetch_add (1);
    changeCounter.fetch_add (1);

    pendingSnapshot.reset();
    coalesceKey = {};
    if (CQ7PartIndex::isValid (part))
    {
        setPartName (part, name);
        auto& history = histories[(size_t) part];
        history.renameCurrent (name);
        history.keepOnlyCurrent(); // undo cannot go back before the first sound
    }
    startupSoundState.store (startupDefault);
    return true;
}
