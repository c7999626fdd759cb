// The store's folders, the names of preset files, the document and saving.

#include "presets/PresetStore.h"

#include "presets/PresetJson.h"

#include "CQ7Limits.h"
#include "platform/CQ7FileOps.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace
{
// White space as the "C" locale knows it, whatever locale the host set: names and stems must not
// depend on it.
bool isSpace (juce::juce_wchar c) noexcept
{
    // The range covers tab, line feed, vertical tab, form feed and carriage return. A no-break
    // space does not count.
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The code points of a text (the framework's own conversion writes into the shared string).
std::vector<juce::juce_wchar> codePoints (const juce::String& text)
{
    std::vector<juce::juce_wchar> chars;
    chars.reserve ((size_t) text.length());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        chars.push_back (p.getAndAdvance());
    return chars;
}

// Positions are code points, which is also what substring counts in. The second loop stops at the
// first, so text that is all white space gives an empty string.
juce::String trimmed (const juce::String& text, bool start, bool end)
{
    const auto chars = codePoints (text);
    int first = 0, last = (int) chars.size();
    while (start && first < last && isSpace (chars[(size_t) first]))
        ++first;
    while (end && last > first && isSpace (chars[(size_t) last - 1]))
        --last;
    return text.substring (first, last);
}

bool isForbidden (juce::juce_wchar c) noexcept
{
    if (c >= 0x01 && c <= 0x1F)
        return true;
    switch (c)
    {
        case 0x22: // "
        // The escape sign must itself be escaped or names would not survive the round trip: "%41"
        // is stored as "%2541" and read back as "%41", not as "A".
        case 0x25: // %
        case 0x2A: // *
        case 0x2F: // /
        case 0x3A: // :
        case 0x3C: // <
        case 0x3E: // >
        case 0x3F: // ?
        case 0x5C: // backslash
        case 0x7C: // |
        case 0x7F: // DEL
            return true;
        default:
            return false;
    }
}

// Device names that Windows reserves whatever the extension: CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// COM1-9 and LPT1-9 (with the superscript digits 1, 2 and 3 too).
bool isReservedDeviceName (const juce::String& stem)
{
    // Only the part before the first dot counts, without trailing spaces, so "con .txt" is tested
    // as "CON".
    auto base = trimmed (stem.upToFirstOccurrenceOf (".", false, false), false, true);
    juce::String upper;
    for (auto p = base.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        upper << juce::String::charToString (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    for (auto* name : { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" })
        if (upper == name)
            return true;
    // COM and LPT need exactly one more character: "COM10" is not reserved, and "COM0" falls
    // through to fail the digit test.
    if (upper.length() != 4 || ! (upper.startsWith ("COM") || upper.startsWith ("LPT")))
        return false;
    const auto digit = upper[3];
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// Returns -1 for anything that is not a hex digit; nameFromFileStem relies on that to leave broken
// escapes alone.
int hexValue (juce::juce_wchar c) noexcept
{
    if (c >= '0' && c <= '9')
        return (int) (c - '0');
    if (c >= 'a' && c <= 'f')
        return (int) (c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return (int) (c - 'A' + 10);
    return -1;
}

juce::String twoDigits (int value)
{
    return juce::String (value).paddedLeft ('0', 2);
}
} // namespace

juce::File PresetStore::getDirectory() const
{
    // A default File means no override is set.
    if (rootOverride != juce::File())
        return rootOverride;
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("MIRQ AUDIO")
        .getChildFile ("CQ-7")
        .getChildFile ("Presets");
}

// The results are not looked at. If a folder cannot be made, save tries again and then reports the
// failed write.
void PresetStore::createFolders() const
{
    getDirectory().createDirectory();
    getFactoryDirectory().createDirectory();
    getUserDirectory().createDirectory();
}

//==============================================================================
juce::String PresetStore::escapedChar (juce::juce_wchar ch)
{
    // Padded to two digits because the reader takes exactly two: a tab gives "%09" and a slash
    // "%2F". Only code points below 0x100 fit this form, which holds for those fileStemForName
    // passes.
    return "%" + juce::String::toHexString ((juce::int64) ch).toUpperCase().paddedLeft ('0', 2);
}

// Turns a name into a file stem that nameFromFileStem can turn back. Empty means either a blank
// name or one too long, so save rules out blank names first to give the right message.
juce::String PresetStore::fileStemForName (const juce::String& name)
{
    bool blank = true;
    for (auto p = name.getCharPointer(); blank && ! p.isEmpty();)
        blank = isSpace (p.getAndAdvance());
    if (blank)
        return {};

    // Built only up to the first code point past the limit: a long name costs no more than a short one.
    juce::String stem;
    int bytes = 0;
    bool first = true;
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // The pointer has already moved past c, so being at the end means c is the last code
        // point. Spaces and dots are escaped only at the edges, since Windows drops trailing ones:
        // ".a b." becomes "%2Ea b%2E".
        const bool edge = first || p.isEmpty();
        first = false;
        const bool escape = isForbidden (c) || (edge && (c == ' ' || c == '.'));
        const auto piece = escape ? escapedChar (c) : juce::String::charToString (c);
        // Counts the escaped form, so a forbidden character costs three bytes of the limit.
        bytes += (int) piece.getNumBytesAsUTF8();
        if (bytes > CQ7Limits::kPresetStemMaxBytes)
            return {};
        stem << piece;
    }

    // Escaping the first letter is enough to break a device name: "CON" becomes "%43ON", which
    // still reads back as "CON".
    if (isReservedDeviceName (stem))
        stem = escapedChar (stem[0]) + stem.substring (1);

    // The escape above turned one byte into three, so a stem that just fitted may now be too long.
    if ((int) stem.getNumBytesAsUTF8() > CQ7Limits::kPresetStemMaxBytes)
        return {};
    return stem;
}

juce::String PresetStore::nameFromFileStem (const juce::String& stem)
{
    const auto chars = codePoints (stem);
    const int count = (int) chars.size();
    juce::String name;
    for (int j = 0; j < count;)
    {
        // Both digits must exist: a stem ending in "%4" keeps those characters as they are, and so
        // does "%zz", where the digits are not hex.
        if (chars[(size_t) j] == '%' && j + 2 < count)
        {
            const int high = hexValue (chars[(size_t) j + 1]);
            const int low = hexValue (chars[(size_t) j + 2]);
            if (high >= 0 && low >= 0)
            {
                // The two digits are a code point, not a UTF-8 byte: "%2F" gives 2 * 16 + 15 = 47,
                // the slash.
                name << juce::String::charToString ((juce::juce_wchar) (high * 16 + low));
                j += 3;
                continue;
            }
        }
        name << juce::String::charToString (chars[(size_t) j]);
        ++j;
    }
    return name;
}

juce::File PresetStore::presetFileIn (const juce::File& folder, const juce::String& stem)
{
    // Not getChildFile: it reads a leading "~" as a home folder and leading dots as steps up.
    return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + stem + ".json");
}

//==============================================================================
juce::String PresetStore::createdAtText (juce::Time time)
{
    // From the integer fields: the C library's "%f" would write a comma under some locales.
    juce::String text;
    // getMonth counts from 0, hence the + 1. Fields are padded to a fixed width, so 7 milliseconds
    // are written as "007".
    text << juce::String (time.getYear()).paddedLeft ('0', 4) << "-" << twoDigits (time.getMonth() + 1) << "-"
         << twoDigits (time.getDayOfMonth()) << "T" << twoDigits (time.getHours()) << ":"
         << twoDigits (time.getMinutes()) << ":" << twoDigits (time.getSeconds()) << "."
         << juce::String (time.getMilliseconds()).paddedLeft ('0', 3);

    const int offsetMinutes = time.getUTCOffsetSeconds() / 60;
    if (offsetMinutes == 0)
        return text + "Z";
    // The sign is written separately, so hours and minutes are split from the magnitude: -210
    // minutes gives "-03:30", where the signed remainder would bring a second minus.
    const int magnitude = std::abs (offsetMinutes);
    return text + (offsetMinutes < 0 ? "-" : "+") + twoDigits (magnitude / 60) + ":" + twoDigits (magnitude % 60);
}

juce::String PresetStore::buildJson (const juce::String& name, const juce::String& prompt, const AIParameterSet& sound,
                                     const juce::StringArray& tags, int order)
{
    juce::DynamicObject::Ptr document = new juce::DynamicObject();
    document->setProperty ("formatVersion", CQ7Limits::kPresetFormatVersion);
    document->setProperty ("name", name);
    document->setProperty ("prompt", prompt);
    document->setProperty ("createdAt", createdAtText (juce::Time::getCurrentTime()));
    document->setProperty ("favorite", false);
    // Zero or a negative order means no position, and the property is left out.
    if (order > 0)
        document->setProperty ("order", order);

    juce::Array<juce::var> tagList;
    for (auto& tag : tags)
        tagList.add (tag);
    document->setProperty ("tags", tagList);

    juce::DynamicObject::Ptr parameters = new juce::DynamicObject();
    // Entries with an empty ID are skipped, as an empty text is not a valid property name.
    for (auto& [id, value] : sound.values)
        if (id.isNotEmpty())
            parameters->setProperty (id, (double) value);
    document->setProperty ("parameters", juce::var (parameters.get()));

    return CQ7PresetJson::toText (juce::var (document.get()));
}

// Checks the name, derives the file from it and replaces that file whole. Saving under a name
// whose file exists overwrites it without asking. The name goes into the document untrimmed, so
// blanks around it are kept there and appear as "%20" in the stem when they are spaces.
juce::Result PresetStore::save (const juce::String& name, const juce::String& prompt, const AIParameterSet& sound,
                                const juce::StringArray& tags, bool factory, int order) const
{
    if (trimmed (name, true, true).isEmpty())
        return juce::Result::fail ("Preset name is empty");
    const auto stem = fileStemForName (name);
    if (stem.isEmpty())
        return juce::Result::fail ("Preset name is too long");

    const auto folder = factory ? getFactoryDirectory() : getUserDirectory();
    if (! folder.isDirectory())
        folder.createDirectory();

    if (! replaceFileAtomically (presetFileIn (folder, stem), buildJson (name, prompt, sound, tags, order)))
        return juce::Result::fail ("Could not write preset file");
    return juce::Result::ok();
}

bool PresetStore::replaceFileAtomically (const juce::File& target, const juce::String& text)
{
    // Existing CRLF pairs are reduced to LF first; otherwise their LF would be expanded again and
    // give CR CR LF.
    const auto crlf = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    return writeAtomically (target, crlf.toRawUTF8(), crlf.getNumBytesAsUTF8()) == 0;
}

// Returns 0 or an errno value. The data goes to a temporary file first and the target is replaced
// only after that write succeeded, so a failed write leaves the old preset as it was.
int PresetStore::writeAtomically (const juce::File& target, const void* data, size_t size)
{
    if (target.isDirectory())
        return EISDIR;
    if (! target.getParentDirectory().isDirectory())
        return ENOENT;

    // Every write and the flush are checked: a full disk must not put a cut-off document in place
    // of a good one.
    const auto temporary = CQ7FileOps::temporaryFor (target);
    bool created = false;
    // errno is read before any other call can change it. If it is 0, EIO stands in, because a
    // returned 0 would tell the caller that the save succeeded.
    if (! CQ7FileOps::writeNewDocument (temporary, data, size, created))
        return errno != 0 ? errno : EIO;
    if (const int error = CQ7FileOps::renameReplacing (temporary, target); error != 0)
    {
        // The rename's error is already held in its own variable, so the cleanup cannot change
        // what is returned.
        CQ7FileOps::remove (temporary);
        return error;
    }
    // Comes after the rename because it is the folder's changed entry that is to be flushed. Its
    // outcome does not affect the result: the new document is already in place.
    CQ7FileOps::syncFolder (target.getParentDirectory());
    return 0;
}
