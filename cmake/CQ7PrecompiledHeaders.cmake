# Precompiled headers for the targets with many sources: most of each source's compile time went
# into parsing the framework's headers (and GoogleTest's), the same ones in every source. Only
# system headers go in, so editing one of the project's own headers never rebuilds one. The header
# checks (cq7_check_headers) stay without: each header must still include what it uses.

set(CQ7_PCH_STANDARD <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <functional> <limits> <map>
    <memory> <set> <string> <thread> <vector>)

# The signal code's: juce_core only, the one module its include root offers.
set(CQ7_PCH_CORE ${CQ7_PCH_STANDARD} <juce_core/juce_core.h>)

# The rest of the system's: the plug-in framework and the GUI (they bring the other modules).
set(CQ7_PCH_FRAMEWORK ${CQ7_PCH_CORE} <juce_gui_basics/juce_gui_basics.h>
    <juce_audio_processors/juce_audio_processors.h>)

# The tests'.
set(CQ7_PCH_TESTS ${CQ7_PCH_FRAMEWORK} <gtest/gtest.h>)

# cq7_ccache_sees_precompiled_header(<target>): with ccache and GCC, the preprocessed form of each
# source names the precompiled header it was compiled with, so ccache can hash that header (it
# needs pch_defines in its sloppiness too, set with the launcher). Other targets keep their flags,
# and so their cache entries.
function(cq7_ccache_sees_precompiled_header target)
    if(CQ7_CCACHE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -fpch-preprocess)
    endif()
endfunction()

# cq7_precompile_headers(<target> <headers>... [OPTIONS <compile options>...]): <target> compiles
# <headers> once and includes the result first in each of its sources. OPTIONS are added to the
# header's own compile, for targets whose sources carry options of their own (the tests' -O1), so
# that the header is compiled as they are.
function(cq7_precompile_headers target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "OPTIONS")
    target_precompile_headers(${target} PRIVATE ${arg_UNPARSED_ARGUMENTS})
    cq7_ccache_sees_precompiled_header(${target})
    if(arg_OPTIONS)
        get_target_property(binary_dir ${target} BINARY_DIR)
        set_source_files_properties("${binary_dir}/CMakeFiles/${target}.dir/cmake_pch.hxx.cxx"
            PROPERTIES COMPILE_OPTIONS "${arg_OPTIONS}")
    endif()
endfunction()
