#include "CQ7JsonText.h"

namespace CQ7JsonText
{
namespace
{
// Calls visit (i) for the index of every byte outside strings, until it returns false. Strings end at their own quote:
// the framework's parser also takes single-quoted ones, and nothing inside either kind counts.
template <typename Visit> bool walkOutsideStrings (const std::uint8_t* data, std::size_t size, Visit&& visit) noexcept
{
    std::uint8_t quote = 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        const auto c = data[i];
        if (quote != 0)
        {
            if (c == '\\')
                ++i; // the escaped character cannot end the string
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (! visit (i))
            return false;
    }
    return true;
}

bool isDigit (std::uint8_t c) noexcept
{
    return c >= '0' && c <= '9';
}
} // namespace

bool isStrictUtf8 (const std::uint8_t* data, std::size_t size) noexcept
{
    std::size_t i = 0;
    while (i < size)
    {
        const std::uint8_t lead = data[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t extra = 0;
        std::uint8_t low = 0x80, high = 0xbf; // allowed range of the first continuation byte
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead == 0xe0)
            extra = 2, low = 0xa0; // below: overlong
        else if (lead == 0xed)
            extra = 2, high = 0x9f; // above: surrogates
        else if ((lead >= 0xe1 && lead <= 0xec) || lead == 0xee || lead == 0xef)
            extra = 2;
        else if (lead == 0xf0)
            extra = 3, low = 0x90; // below: overlong
        else if (lead >= 0xf1 && lead <= 0xf3)
            extra = 3;
        else if (lead == 0xf4)
            extra = 3, high = 0x8f; // above: beyond U+10FFFF
        else
            return false; // stray continuation byte, C0, C1 or F5 and above

        if (size - i <= extra)
            return false;
        if (data[i + 1] < low || data[i + 1] > high)
            return false;
        for (std::size_t k = 2; k <= extra; ++k)
            if ((data[i + k] & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

bool nestingWithin (const std::uint8_t* data, std::size_t size, int maxDepth) noexcept
{
    int depth = 0;
    return walkOutsideStrings (data, size,
                               [&] (std::size_t i)
                               {
                                   const auto c = data[i];
                                   if (c == '[' || c == '{')
                                       return ++depth <= maxDepth;
                                   if ((c == ']' || c == '}') && depth > 0)
                                       --depth; // a stray closer must not buy extra depth for what follows
                                   return true;
                               });
}

bool separatorsWithin (const std::uint8_t* data, std::size_t size, int maxSeparators) noexcept
{
    int separators = 0;
    return walkOutsideStrings (data, size,
                               [&] (std::size_t i) { return data[i] != ',' || ++separators <= maxSeparators; });
}

bool integersWithin64Bits (const std::uint8_t* data, std::size_t size) noexcept
{
    // The largest magnitude both signs take without wrapping: the parser negates after reading.
    constexpr std::uint64_t kLimit = 9223372036854775807ull;
    bool inNumber = false; // inside a number's fraction or exponent, whose digits are no integer
    std::size_t i = 0;
    return walkOutsideStrings (data, size,
                               [&] (std::size_t at)
                               {
                                   if (at < i)
                                       return true; // already read as part of a digit run
                                   const auto c = data[at];
                                   if (! isDigit (c))
                                   {
                                       inNumber =
                                           inNumber && (c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-');
                                       return true;
                                   }
                                   if (inNumber)
                                       return true;
                                   std::uint64_t value = 0;
                                   bool overflow = false;
                                   for (i = at; i < size && isDigit (data[i]); ++i)
                                   {
                                       const auto digit = (std::uint64_t) (data[i] - '0');
                                       overflow = overflow || value > (kLimit - digit) / 10;
                                       if (! overflow)
                                           value = value * 10 + digit;
                                   }
                                   const bool fraction =
                                       i < size && (data[i] == '.' || data[i] == 'e' || data[i] == 'E');
                                   inNumber = true;
                                   return fraction || ! overflow;
                               });
}
} // namespace CQ7JsonText
