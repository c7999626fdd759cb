# One case of the service settings check, run with cmake -P: HOST, KEY and WEBSITE override the
# defaults; EXPECT is the start of the expected refusal, or empty when the settings must pass.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/CQ7ServiceRules.cmake")

foreach(setting HOST KEY WEBSITE)
    if(NOT DEFINED ${setting})
        set(${setting} "")
        set(_use_default_${setting} TRUE)
    endif()
endforeach()
if(_use_default_HOST)
    set(HOST "${CQ7_SERVICE_HOST_DEFAULT}")
endif()
if(_use_default_KEY)
    set(KEY "${CQ7_SERVICE_PUBLIC_KEY_DEFAULT}")
endif()
if(_use_default_WEBSITE)
    set(WEBSITE "${CQ7_WEBSITE_HOST_DEFAULT}")
endif()

cq7_service_settings_problem(problem "${HOST}" "${KEY}" "${WEBSITE}"
    "${CQ7_PLAN_PAID_WIRE_DEFAULT}" "${CQ7_PLAN_PAID_NAME_DEFAULT}"
    "${CQ7_PLAN_TOP_WIRE_DEFAULT}" "${CQ7_PLAN_TOP_NAME_DEFAULT}")

if(EXPECT STREQUAL "")
    if(NOT problem STREQUAL "")
        message(FATAL_ERROR "expected to pass, refused: ${problem}")
    endif()
else()
    string(FIND "${problem}" "${EXPECT}" at)
    if(NOT at EQUAL 0)
        message(FATAL_ERROR "expected a refusal starting \"${EXPECT}\", got \"${problem}\"")
    endif()
endif()
message(STATUS "settings case passed: ${problem}")
