#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

namespace CQ7Test
{
// Everything descriptor 2 receives while alive, read back byte for byte.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        std::fflush (stderr);
        file = std::tmpfile();
        saved = dup (2);
        dup2 (fileno (file), 2);
    }

    ~StandardErrorCapture()
    {
        if (file != nullptr)
            finish();
    }

    std::string finish()
    {
        std::fflush (stderr);
        dup2 (saved, 2);
        close (saved);
        std::string bytes;
        std::rewind (file);
        char buffer[512];
        for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), file)) > 0;)
            bytes.append (buffer, n);
        std::fclose (file);
        file = nullptr;
        return bytes;
    }

private:
    FILE* file = nullptr;
    int saved = -1;
};
} // namespace CQ7Test
