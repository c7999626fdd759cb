# What the online tests need besides GoogleTest: the test endpoint unit and the stand-in service
# (cq7_test_online, which every test executable links instead of the release endpoint), the test
# keys, a Python 3 that can sign, and the settings checks run in CMake script mode.

# The stand-in signs with python3-nacl. A Python on the PATH may be another installation than
# Debian's, so the first one that has the module is taken.
if(NOT CQ7_STANDIN_PYTHON)
    find_program(CQ7_PYTHON3_ON_PATH python3)
    foreach(candidate IN ITEMS "${CQ7_PYTHON3_ON_PATH}" /usr/bin/python3)
        if(candidate AND EXISTS "${candidate}")
            execute_process(COMMAND "${candidate}" -c "import nacl.signing"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
            if(status EQUAL 0)
                set(CQ7_STANDIN_PYTHON "${candidate}" CACHE FILEPATH "Python 3 with nacl, for the stand-in service")
                break()
            endif()
        endif()
    endforeach()
endif()
if(NOT CQ7_STANDIN_PYTHON)
    message(FATAL_ERROR "The online tests need python3 with python3-nacl (scripts/setup installs it)")
endif()

set(CQ7_TEST_GENERATED_DIR "${CMAKE_CURRENT_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/support/CQ7TestKeys.h.in"
    "${CQ7_TEST_GENERATED_DIR}/CQ7TestKeys.h" @ONLY)

file(GLOB CQ7_TEST_ONLINE_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/support/*.cpp")
add_library(cq7_test_online OBJECT ${CQ7_TEST_ONLINE_SOURCES})
target_include_directories(cq7_test_online
    PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}" "${CQ7_TEST_GENERATED_DIR}")
target_link_libraries(cq7_test_online PUBLIC cq7 PkgConfig::SODIUM GTest::gtest PRIVATE cq7_warnings)
target_compile_definitions(cq7_test_online PRIVATE
    CQ7_STANDIN_PYTHON="${CQ7_STANDIN_PYTHON}"
    CQ7_STANDIN_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/standin/cq7_standin.py"
    CQ7_STANDIN_KEYS="${CMAKE_CURRENT_LIST_DIR}/standin/test_keys.json")

# The build's service settings, judged in script mode as configure judges them: each refusal
# must be refused for its own reason, and the defaults must pass.
set(CQ7_SETTINGS_CASE "${CMAKE_CURRENT_LIST_DIR}/ServiceSettingsCase.cmake")
function(cq7_settings_case name expect)
    add_test(NAME NetTrust.Settings${name}
        COMMAND "${CMAKE_COMMAND}" "-DEXPECT=${expect}" ${ARGN} -P "${CQ7_SETTINGS_CASE}")
endfunction()
string(REPEAT "a" 63 key63)
string(REPEAT "a" 65 key65)
string(REPEAT "A" 64 keyCapitals)
string(REPEAT "ab" 32 keyGood)
cq7_settings_case(Defaults "")
cq7_settings_case(GoodKey "" "-DKEY=${keyGood}")
cq7_settings_case(HostWithScheme "CQ7_SERVICE_HOST has a scheme" "-DHOST=https://api.example.com")
cq7_settings_case(HostWithPort "CQ7_SERVICE_HOST has a port" "-DHOST=api.example.com:443")
cq7_settings_case(HostWithPath "CQ7_SERVICE_HOST has a path" "-DHOST=api.example.com/v1")
cq7_settings_case(HostWithUser "CQ7_SERVICE_HOST has a user part" "-DHOST=user@api.example.com")
cq7_settings_case(HostWithCapitals "CQ7_SERVICE_HOST has capitals" "-DHOST=Api.Example.com")
cq7_settings_case(Key63Digits "CQ7_SERVICE_PUBLIC_KEY is not 64 hexadecimal digits" "-DKEY=${key63}")
cq7_settings_case(Key65Digits "CQ7_SERVICE_PUBLIC_KEY is not 64 hexadecimal digits" "-DKEY=${key65}")
cq7_settings_case(KeyWithCapitals "CQ7_SERVICE_PUBLIC_KEY has capitals" "-DKEY=${keyCapitals}")
cq7_settings_case(TestKey "CQ7_SERVICE_PUBLIC_KEY is a test key" "-DKEY=${CQ7_TEST_PUBLIC_KEY}")
cq7_settings_case(SecondTestKey "CQ7_SERVICE_PUBLIC_KEY is a test key" "-DKEY=${CQ7_TEST_SECOND_PUBLIC_KEY}")
cq7_settings_case(WebsiteWithPort "CQ7_WEBSITE_HOST has a port" "-DWEBSITE=mirqaudio.invalid:8080")
