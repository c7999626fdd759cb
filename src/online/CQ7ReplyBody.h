#pragma once

#include "CQ7JsonText.h"

// Checks on a reply body's raw bytes before any of it becomes a string or reaches the JSON parser.
namespace CQ7ReplyBody
{
using CQ7JsonText::isStrictUtf8;
using CQ7JsonText::nestingWithin;

// Deepest nesting of arrays and objects the reply may hold: the framework's parser recurses, and
// a signed but deep body must not run a background thread out of stack.
inline constexpr int kMaxNesting = 64;
} // namespace CQ7ReplyBody
