# The plug-in: VST3, LV2 and Standalone (and an Audio Unit on Apple), all from libcq7.

set(CQ7_LV2_URI "https://mirqaudio.invalid/plugins/cq-7" CACHE STRING "LV2 URI of the plug-in")

# Sanitizer builds leave LV2 out: its build step loads the plug-in into the framework's prebuilt
# manifest helper, which carries no sanitizer runtime, and the runtimes refuse that (AddressSanitizer
# checks its link order, ThreadSanitizer cannot be loaded late at all). VST3 and the Standalone
# reach the same processor code.
if(CQ7_SANITIZE)
    set(CQ7_FORMATS VST3 Standalone)
else()
    set(CQ7_FORMATS VST3 LV2 Standalone)
endif()
if(APPLE)
    list(APPEND CQ7_FORMATS AU)
endif()

juce_add_plugin(CQ7
    PRODUCT_NAME "CQ-7"
    COMPANY_NAME "MIRQ AUDIO"
    COMPANY_EMAIL "support@mirqaudio.invalid"
    COMPANY_WEBSITE "https://mirqaudio.invalid"
    BUNDLE_ID "audio.mirq.cq7"
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE Mirq
    PLUGIN_CODE Cq7s
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Instrument Synth
    AU_MAIN_TYPE kAudioUnitType_MusicDevice
    LV2URI "${CQ7_LV2_URI}"
    COPY_PLUGIN_AFTER_BUILD FALSE
    FORMATS ${CQ7_FORMATS})

target_sources(CQ7 PRIVATE "${CMAKE_SOURCE_DIR}/plugin/PluginEntry.cpp")

# The module configuration comes from cq7_juce through cq7; PUBLIC so the format wrappers compile
# with the same settings as the library they link.
target_link_libraries(CQ7 PUBLIC cq7)
target_compile_definitions(CQ7 PUBLIC JucePlugin_LV2URI="${CQ7_LV2_URI}")

# Each shipped binary carries the release endpoint (the build's service host and key).
foreach(format IN LISTS CQ7_FORMATS)
    target_link_libraries(CQ7_${format} PRIVATE cq7_release_endpoint)
endforeach()
