# The online service's settings, fixed per build, in one generated header
# (build/generated/CQ7ServiceSettings.h). The maker's host and key are not known to this project:
# the defaults are a host under the LV2 URI's ".invalid" domain and no key, so a default build
# refuses every reply. Tests never read these: their endpoint comes from the test unit.

include("${CMAKE_CURRENT_LIST_DIR}/CQ7ServiceRules.cmake")

set(CQ7_SERVICE_HOST "${CQ7_SERVICE_HOST_DEFAULT}" CACHE STRING
    "Host name of the online service: lower case, no scheme, port, path or user part")
set(CQ7_SERVICE_PUBLIC_KEY "${CQ7_SERVICE_PUBLIC_KEY_DEFAULT}" CACHE STRING
    "Ed25519 public key of the online service, 64 lower-case hex digits (empty: every reply is refused)")
set(CQ7_WEBSITE_HOST "${CQ7_WEBSITE_HOST_DEFAULT}" CACHE STRING
    "Host name of the maker's website (the contact page)")
set(CQ7_PLAN_PAID_WIRE "${CQ7_PLAN_PAID_WIRE_DEFAULT}" CACHE STRING "Wire value of the first paid plan")
set(CQ7_PLAN_PAID_NAME "${CQ7_PLAN_PAID_NAME_DEFAULT}" CACHE STRING "Shown name of the first paid plan")
set(CQ7_PLAN_TOP_WIRE "${CQ7_PLAN_TOP_WIRE_DEFAULT}" CACHE STRING "Wire value of the top paid plan")
set(CQ7_PLAN_TOP_NAME "${CQ7_PLAN_TOP_NAME_DEFAULT}" CACHE STRING "Shown name of the top paid plan")

cq7_service_settings_problem(_cq7_problem
    "${CQ7_SERVICE_HOST}" "${CQ7_SERVICE_PUBLIC_KEY}" "${CQ7_WEBSITE_HOST}"
    "${CQ7_PLAN_PAID_WIRE}" "${CQ7_PLAN_PAID_NAME}" "${CQ7_PLAN_TOP_WIRE}" "${CQ7_PLAN_TOP_NAME}")
if(_cq7_problem)
    message(FATAL_ERROR "Online service settings refused: ${_cq7_problem}")
endif()

set(CQ7_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/CQ7ServiceSettings.h.in"
    "${CQ7_GENERATED_DIR}/CQ7ServiceSettings.h" @ONLY)
