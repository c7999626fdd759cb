/*
 * Walks the loaded images in loader order, counting them until a loadable segment contains the
 * address; index 0 means the main program. An address in no image leaves found at -1, so the
 * answer is false.
 */
#include "platform/CQ7ModuleImage.h"

#include <cstdint>
#include <link.h>

namespace
{
struct Search
{
    std::uintptr_t address = 0;
    int index = 0;
    int found = -1;
};

int visit (dl_phdr_info* info, std::size_t, void* data)
{
    auto& search = *static_cast<Search*> (data);
    for (int h = 0; h < info->dlpi_phnum; ++h)
    {
        const auto& header = info->dlpi_phdr[h];
        if (header.p_type != PT_LOAD)
            continue;
        const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
        // Testing the start first keeps the unsigned subtraction from wrapping. The end is
        // exclusive: 0x200 bytes at 0x1000 hold 0x11ff but not 0x1200.
        if (search.address >= start && search.address - start < header.p_memsz)
        {
            search.found = search.index;
            // A nonzero return ends the walk.
            return 1;
        }
    }
    ++search.index;
    return 0;
}
} // namespace

bool CQ7ModuleImage::isInMainProgram (const void* address) noexcept
{
    // The loader visits the main program first.
    Search search;
    search.address = reinterpret_cast<std::uintptr_t> (address);
    dl_iterate_phdr (&visit, &search);
    return search.found == 0;
}
