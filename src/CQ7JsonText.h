#pragma once

#include <cstddef>
#include <cstdint>

// Checks on the raw bytes of a JSON text before any of it becomes a string or reaches the
// framework's parser, which recurses once per level, keeps every member of an object in a list it
// searches on each insert, and wraps integers past the 64-bit range.
namespace CQ7JsonText
{
// Well-formed UTF-8 (RFC 3629): continuation bytes checked, no overlong form, no surrogate, nothing
// above U+10FFFF, no sequence cut at the end.
bool isStrictUtf8 (const std::uint8_t* data, std::size_t size) noexcept;

// True when no array or object lies deeper than maxDepth, counting brackets outside strings.
bool nestingWithin (const std::uint8_t* data, std::size_t size, int maxDepth) noexcept;

// True when the text separates at most maxSeparators values (commas outside strings), which bounds
// the members of every object and array.
bool separatorsWithin (const std::uint8_t* data, std::size_t size, int maxSeparators) noexcept;

// True when every integer literal (a digit run with no fraction or exponent) fits a signed 64-bit
// integer.
bool integersWithin64Bits (const std::uint8_t* data, std::size_t size) noexcept;
} // namespace CQ7JsonText
