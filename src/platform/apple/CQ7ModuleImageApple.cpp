/*
 * Compares the load base of the image holding the address with the main executable's header; false
 * when no image holds it.
 */
#include "platform/CQ7ModuleImage.h"

#include <dlfcn.h>
#include <mach-o/dyld.h>

bool CQ7ModuleImage::isInMainProgram (const void* address) noexcept
{
    // Image 0 is the main executable.
    Dl_info info {};
    if (dladdr (address, &info) == 0)
        return false;
    return info.dli_fbase == static_cast<const void*> (_dyld_get_image_header (0));
}
