# cq7_check_headers(<name> <library> <base dir> <headers>...): an object library, built with
# everything else, with one generated source per header that includes that header alone, twice.
# It compiles with the usage requirements of <library> only, so a header that leans on what its
# includer happened to include first, that reaches past what the library may use, or whose guard
# is missing fails the build.
function(cq7_check_headers name library base_dir)
    set(sources)
    foreach(header IN LISTS ARGN)
        file(RELATIVE_PATH relative "${base_dir}" "${header}")
        string(MAKE_C_IDENTIFIER "${relative}" stem)
        set(source "${CMAKE_CURRENT_BINARY_DIR}/${name}/${stem}.cpp")
        file(CONFIGURE OUTPUT "${source}" @ONLY CONTENT
"// Generated: ${relative} compiles on its own, and a second inclusion adds nothing.
#include \"${relative}\"
#include \"${relative}\"
")
        list(APPEND sources "${source}")
    endforeach()

    add_library(${name} OBJECT ${sources})
    target_link_libraries(${name} PRIVATE ${library} cq7_warnings)
endfunction()

# cq7_check_own_link(<name> <library>): a shared object made of every object of <library> that
# must link with nothing but <library>'s own dependencies and no undefined symbol left, so a call
# into code the library must not depend on fails the build instead of linking through whatever
# the final program happens to contain. Only where the linker takes GNU options.
function(cq7_check_own_link name library)
    if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        return()
    endif()
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${name}/${name}.cpp")
    file(CONFIGURE OUTPUT "${source}" @ONLY CONTENT
"// Generated: the objects of ${library} come from the archive, whole.
")
    add_library(${name} SHARED "${source}")
    target_link_libraries(${name} PRIVATE -Wl,--whole-archive ${library} -Wl,--no-whole-archive)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()
