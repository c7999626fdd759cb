#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Files a reader of the user's folders must refuse without crashing, hanging, exhausting memory or
// touching what is already stored. Every reader's test walks the same list.
namespace CQ7Test::Hostile
{
enum class Format
{
    json,
    xml
};

enum class Kind
{
    bytes,    // the text below, written as a regular file
    pipe,     // a named pipe nobody writes to
    zeroLink, // a symbolic link to /dev/zero
    sparse    // a regular file of `size` zero bytes, sparse on disk
};

struct Item
{
    std::string name;
    Kind kind = Kind::bytes;
    std::string bytes;
    std::uint64_t size = 0;
};

inline std::string repeat (const std::string& s, std::size_t n)
{
    std::string out;
    out.reserve (s.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

inline std::string nested (Format format, std::size_t depth)
{
    if (format == Format::json)
        return repeat ("[", depth) + repeat ("]", depth);
    return repeat ("<a>", depth) + repeat ("</a>", depth);
}

inline std::string manyKeys (Format format, std::size_t count)
{
    std::string out;
    if (format == Format::json)
    {
        out = "{\"formatVersion\": 2, \"name\": \"Keys\", \"parameters\": {";
        for (std::size_t i = 0; i < count; ++i)
            out += (i ? ",\"k" : "\"k") + std::to_string (i) + "\":0.5";
        return out + "}}";
    }
    out = "<?xml version=\"1.0\"?><r>";
    for (std::size_t i = 0; i < count; ++i)
        out += "<v k" + std::to_string (i) + "=\"1\"/>";
    return out + "</r>";
}

inline std::string longName (Format format, std::size_t bytes)
{
    if (format == Format::json)
        return "{\"formatVersion\": 2, \"name\": \"" + std::string (bytes, 'n') + "\", \"parameters\": {}}";
    return "<?xml version=\"1.0\"?><r name=\"" + std::string (bytes, 'n') + "\"/>";
}

// Text that expands while it is read: entity references in XML, escapes in JSON, about 4 MB.
inline std::string entityFlood (Format format)
{
    if (format == Format::json)
        return "{\"formatVersion\": 2, \"name\": \"" + repeat ("\\u0041", 700000) + "\", \"parameters\": {}}";
    return "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"" + std::string (64, 'a') + "\">]><r>" +
           repeat ("&a;&#65;&amp;", 330000) + "</r>";
}

inline std::string externalDtd()
{
    return "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"/dev/zero\"><r/>";
}

inline std::string invalidUtf8 (Format format)
{
    const std::string bad = "\xff\xfe\xc3\x28\xed\xa0\x80\xf8\x88\x80\x80\x80";
    if (format == Format::json)
        return "{\"formatVersion\": 2, \"name\": \"" + bad + "\", \"parameters\": {\"" + bad + "\": 0.5}}";
    return "<?xml version=\"1.0\"?><r name=\"" + bad + "\">" + bad + "</r>";
}

// An account file of 23 bytes that once made the framework's quoted-string reader read past its end.
inline std::string shortAccountFile()
{
    const char* hex = "3c3f3f3e3c3720733d2226e40d99dc52dc5acb0dcc4ebb";
    std::string out;
    for (int i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2)
        out += (char) std::stoi (std::string (hex + i, 2), nullptr, 16);
    return out;
}

// The shared list. Deep nesting of 10^5 and 10^6, a pipe, a link to /dev/zero, a 300 MB file,
// 300,000 keys, a 1 MB name, an entity flood, an external DTD, invalid UTF-8 and the 23-byte file.
inline std::vector<Item> corpus (Format format)
{
    std::vector<Item> items;
    items.push_back ({ "nested-1e5", Kind::bytes, nested (format, 100000), 0 });
    items.push_back ({ "nested-1e6", Kind::bytes, nested (format, 1000000), 0 });
    items.push_back ({ "named-pipe", Kind::pipe, {}, 0 });
    items.push_back ({ "dev-zero-link", Kind::zeroLink, {}, 0 });
    items.push_back ({ "300-MB", Kind::sparse, {}, 300ull * 1024 * 1024 });
    items.push_back ({ "300k-keys", Kind::bytes, manyKeys (format, 300000), 0 });
    items.push_back ({ "1-MB-name", Kind::bytes, longName (format, 1024 * 1024), 0 });
    items.push_back ({ "entity-flood", Kind::bytes, entityFlood (format), 0 });
    items.push_back ({ "external-dtd", Kind::bytes, externalDtd(), 0 });
    items.push_back ({ "invalid-utf8", Kind::bytes, invalidUtf8 (format), 0 });
    items.push_back ({ "23-byte-account", Kind::bytes, shortAccountFile(), 0 });
    return items;
}

// The corpus, and nesting that fits under a reader's size cap yet is deep enough to crash a
// recursive parser (XML: 7 bytes a level).
inline std::vector<Item> corpusUnder (Format format, std::size_t capBytes)
{
    auto items = corpus (format);
    const std::size_t levelBytes = format == Format::json ? 2 : 7;
    items.push_back ({ "nested-within-the-cap", Kind::bytes, nested (format, capBytes / levelBytes - 1), 0 });
    return items;
}

// How long refusing an item may take: the 300 MB file 2 s, every other 1 s.
inline double secondsAllowed (const Item& item)
{
    return item.kind == Kind::sparse ? 2.0 : 1.0;
}

// Puts the item at target (replacing whatever is there). False when the file system refused.
inline bool plant (const Item& item, const juce::File& target)
{
    target.getParentDirectory().createDirectory();
    ::unlink (target.getFullPathName().toRawUTF8());
    const auto path = target.getFullPathName().toStdString();
    switch (item.kind)
    {
        case Kind::bytes:
            return target.replaceWithData (item.bytes.data(), item.bytes.size());
        case Kind::pipe:
            return ::mkfifo (path.c_str(), 0600) == 0;
        case Kind::zeroLink:
            return ::symlink ("/dev/zero", path.c_str()) == 0;
        case Kind::sparse:
            if (FILE* f = std::fopen (path.c_str(), "wb"))
            {
                const bool ok = ::ftruncate (::fileno (f), (off_t) item.size) == 0;
                std::fclose (f);
                return ok;
            }
            return false;
    }
    return false;
}

// Resident memory of this process in bytes (Linux; 0 where it cannot be read).
inline std::uint64_t residentBytes()
{
    std::uint64_t pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%lu %lu", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return resident * (std::uint64_t)::sysconf (_SC_PAGESIZE);
}

// Every regular file below a folder with its bytes, to compare before and after.
inline std::map<std::string, juce::MemoryBlock> snapshot (const juce::File& folder)
{
    std::map<std::string, juce::MemoryBlock> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        const auto& file = entry.getFile();
        if (file.isSymbolicLink())
            continue;
        struct stat info
        {};
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) ||
            info.st_size > (1 << 24))
            continue;
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        files[file.getRelativePathFrom (folder).toStdString()] = bytes;
    }
    return files;
}

// Runs a call and tells how long it took and how much resident memory grew.
struct Cost
{
    double seconds = 0.0;
    double residentGrowthMB = 0.0;
};

template <typename Fn> Cost measure (Fn&& fn)
{
    const auto before = residentBytes();
    const auto start = std::chrono::steady_clock::now();
    fn();
    Cost cost;
    cost.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto after = residentBytes();
    cost.residentGrowthMB = after > before ? (double) (after - before) / (1024.0 * 1024.0) : 0.0;
    return cost;
}
} // namespace CQ7Test::Hostile
