#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// The file calls of the per-user account and key files (POSIX, shared by Linux and macOS): private
// exclusive creation, synced writes, renames that do or do not replace, and in-place rewrites.
// Each failure sets or returns its errno value; nothing here prints.
namespace CQ7FileOps
{
// Creates file exclusively (it must not exist, not even as a symbolic link) with mode 0600 set on
// the descriptor, whatever the umask; writes every byte, retrying interrupted and partial writes;
// flushes it to disk and closes it. On any failure after creating it, removes it again. False on
// failure; created tells whether this call made the file (and so may remove it later).
bool writeNew (const juce::File& file, const void* data, std::size_t size, bool& created);

// The same for a document the user keeps and may share: its mode is 0644 less the umask.
bool writeNewDocument (const juce::File& file, const void* data, std::size_t size, bool& created);

// Truncates an existing file (never a symbolic link) and writes the bytes into it, synced.
bool overwrite (const juce::File& file, const void* data, std::size_t size);

// What a capped read of a file the user's folders hold came to.
enum class ReadOutcome
{
    ok,
    missing,    // no such file
    notRegular, // a folder, pipe, socket or device (also through a link): never read
    tooLarge,   // more than the cap
    failed      // opening or reading failed otherwise
};

// Reads a whole regular file of at most maxBytes into out. The file is opened without blocking (a
// named pipe cannot hold the caller) and checked to be a regular file before one byte is read; a
// file past the cap is refused without reading it through. out is empty unless the outcome is ok.
ReadOutcome readRegular (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& out);

// The same as UTF-8 text (invalid sequences are kept as the framework's String keeps them).
ReadOutcome readRegularText (const juce::File& file, std::size_t maxBytes, juce::String& text);

// How a secret file's mode was found: private (no permission for group or others), repaired (it
// let others in, belongs to this user, and is 0600 now) or exposed (it lets others in and cannot be
// made private: refused).
enum class Privacy
{
    privateAlready,
    repaired,
    exposed
};

// Reads a regular file that holds a secret into buffer: opened without blocking, checked to be a
// regular file and private (see Privacy; exposed gives failed), refused as tooLarge past capacity
// bytes without reading it through. got: the bytes read; the buffer's bytes past got are untouched.
ReadOutcome readPrivate (const juce::File& file, std::uint8_t* buffer, std::size_t capacity, std::size_t& got,
                         Privacy& privacy);

// A short reason for a refused read, for messages ("is not a regular file", "is larger than 1 MB").
juce::String describe (ReadOutcome outcome, std::size_t maxBytes);

// 0 on success, else the errno value.
int renameNoReplace (const juce::File& from, const juce::File& to);
int renameReplacing (const juce::File& from, const juce::File& to);
int link (const juce::File& existing, const juce::File& name);

// Removes a file or a symbolic link (not what it points to). True when it is gone.
bool remove (const juce::File& file);

// Creates the folder and its parents when missing; true when it exists afterwards.
bool makeFolder (const juce::File& folder);

// Flushes a folder's entries, so a rename in it survives a crash.
void syncFolder (const juce::File& folder);

// The inode number of a path; false when it cannot be read.
bool inodeOf (const juce::File& file, std::uint64_t& inode);

// A sibling of target for writing a new version of it: its name, ".tmp-" and a random 64-bit
// number in lower-case hexadecimal.
juce::File temporaryFor (const juce::File& target);

// Test seams. A fault makes the next `count` calls of its kind fail with errorCode: write (the
// writes of writeNew and overwrite), sync (their fsync), rename (both renames), remove, folder.
enum class Fault
{
    write,
    sync,
    rename,
    remove,
    folder
};
void failForTests (Fault fault, int errorCode, int count = 1);
void clearFaultsForTests();
// While not empty, temporaryFor gives the sibling of this name.
void pinTemporaryNameForTests (const juce::String& name);
} // namespace CQ7FileOps
