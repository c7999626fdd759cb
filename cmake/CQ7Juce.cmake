# The JUCE modules, compiled once into one static library that the plug-in, the tests and the
# tools all link. Consumers get the module include paths and the same JUCE configuration through
# this target's interface, so no other target compiles JUCE sources again.

if(TARGET juce::juce_lv2_helper AND NOT TARGET juce_lv2_helper)
    # Debian's package imports the LV2 manifest helper; give it the plain name the LV2 step runs.
    add_executable(juce_lv2_helper ALIAS juce::juce_lv2_helper)
endif()

add_library(cq7_juce STATIC)

target_link_libraries(cq7_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_cryptography
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    PUBLIC
        juce::juce_recommended_config_flags)

set(CQ7_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    # Debug builds send failed assertions through the framework's logger, where the test program
    # counts them (tests/support/JuceAssertions); Release builds compile them out as before.
    $<$<CONFIG:Debug>:JUCE_LOG_ASSERTIONS=1>)

target_compile_definitions(cq7_juce
    PUBLIC ${CQ7_JUCE_DEFINITIONS}
    INTERFACE $<TARGET_PROPERTY:cq7_juce,COMPILE_DEFINITIONS>)

# Re-export what the modules need to be included from elsewhere (paths, module flags).
target_include_directories(cq7_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:cq7_juce,INCLUDE_DIRECTORIES>)

set_target_properties(cq7_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# juce_core alone, for code that must not reach the rest of the framework (the signal code). The
# Debian package keeps every module side by side under one folder, so that folder cannot be the
# include root: the root here holds a link to juce_core and nothing else, and any other module's
# header is not found. Same configuration as the compiled library; the object code comes from it,
# linked without its include paths.
set(CQ7_JUCE_CORE_ROOT "${CMAKE_BINARY_DIR}/juce_core_only")
file(MAKE_DIRECTORY "${CQ7_JUCE_CORE_ROOT}")
file(CREATE_LINK "${JUCE_MODULES_DIR}/juce_core" "${CQ7_JUCE_CORE_ROOT}/juce_core" SYMBOLIC)

add_library(cq7_juce_core INTERFACE)
target_include_directories(cq7_juce_core SYSTEM INTERFACE "${CQ7_JUCE_CORE_ROOT}")
target_compile_definitions(cq7_juce_core INTERFACE $<TARGET_PROPERTY:cq7_juce,COMPILE_DEFINITIONS>)
target_link_libraries(cq7_juce_core INTERFACE juce::juce_recommended_config_flags $<LINK_ONLY:cq7_juce>)

# juce_core and juce_audio_basics, for the sound engine: buffers and MIDI, nothing of the plug-in
# framework or the GUI. Built like the core-only root above.
set(CQ7_JUCE_AUDIO_ROOT "${CMAKE_BINARY_DIR}/juce_audio_basics_only")
file(MAKE_DIRECTORY "${CQ7_JUCE_AUDIO_ROOT}")
foreach(module juce_core juce_audio_basics)
    file(CREATE_LINK "${JUCE_MODULES_DIR}/${module}" "${CQ7_JUCE_AUDIO_ROOT}/${module}" SYMBOLIC)
endforeach()

add_library(cq7_juce_audio_basics INTERFACE)
target_include_directories(cq7_juce_audio_basics SYSTEM INTERFACE "${CQ7_JUCE_AUDIO_ROOT}")
target_compile_definitions(cq7_juce_audio_basics INTERFACE $<TARGET_PROPERTY:cq7_juce,COMPILE_DEFINITIONS>)
target_link_libraries(cq7_juce_audio_basics INTERFACE juce::juce_recommended_config_flags $<LINK_ONLY:cq7_juce>)
