#include "online/CQ7ReplyBody.h"

namespace CQ7ReplyBody
{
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
    // Strings end at their own quote: the framework's parser also takes single-quoted ones, and a
    // bracket inside either kind does not nest.
    int depth = 0;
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
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth; // a stray closer must not buy extra depth for what follows
    }
    return true;
}
} // namespace CQ7ReplyBody
