/*
 * Points a file descriptor at a temporary file and reads back what was written to it. The
 * constructor keeps a duplicate of the old target; finish puts it back and returns the bytes, and
 * the destructor does so if finish has not run.
 */
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

namespace CQ7Test
{
// Everything descriptor 2 (or another, such as 1 for standard output) receives while alive,
// read back byte for byte.
class StandardErrorCapture
{
public:
    explicit StandardErrorCapture (int descriptorToCapture = 2) : descriptor (descriptorToCapture)
    {
        // Text still buffered belongs to the old target, so it goes out before the switch.
        std::fflush (stdout);
        std::fflush (stderr);
        file = std::tmpfile();
        saved = dup (descriptor);
        dup2 (fileno (file), descriptor);
    }

    ~StandardErrorCapture()
    {
        if (file != nullptr)
            finish();
    }

    std::string finish()
    {
        std::fflush (stdout);
        std::fflush (stderr);
        dup2 (saved, descriptor);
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
    int descriptor = 2;
    FILE* file = nullptr;
    int saved = -1;
};
} // namespace CQ7Test
