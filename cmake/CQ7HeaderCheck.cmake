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
