#pragma once

#include <cstddef>
#include <cstdint>

// Checks on a reply body's raw bytes before any of it becomes a string or reaches the JSON parser.
namespace CQ7ReplyBody
{
// Well-formed UTF-8 (RFC 3629): continuation bytes checked, no overlong form, no surrogate, nothing
// above U+10FFFF, no sequence cut at the end.
bool isStrictUtf8 (const std::uint8_t* data, std::size_t size) noexcept;

// Deepest nesting of arrays and objects the reply may hold: the framework's parser recurses, and
// a signed but deep body must not run a background thread out of stack.
inline constexpr int kMaxNesting = 64;

// True when no array or object lies deeper than maxDepth, counting brackets outside strings.
bool nestingWithin (const std::uint8_t* data, std::size_t size, int maxDepth) noexcept;
} // namespace CQ7ReplyBody
