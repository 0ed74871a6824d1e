# Checks a build folder's compile_commands.json: every source of the toy
# (renderer.cpp, main.cpp, Classes/) and of the kit (platform/kit/) is
# compiled with -ffp-contract=off as the last word on contraction, so that no
# compiler fuses multiply-adds and every machine computes the same numbers.
#
#   cmake -DBUILD_DIR=build/release -DSOURCE_DIR=. -P tests/fp_contract_check.cmake
file(READ "${BUILD_DIR}/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(seen_toy FALSE)
set(seen_kit FALSE)
set(failures "")
foreach(i RANGE ${last})
  string(JSON source GET "${commands}" ${i} file)
  file(RELATIVE_PATH source "${SOURCE_DIR}" "${source}")
  if(NOT source MATCHES "^(renderer\\.cpp|main\\.cpp|Classes/|platform/kit/)")
    continue()
  endif()
  if(source MATCHES "^platform/kit/")
    set(seen_kit TRUE)
  else()
    set(seen_toy TRUE)
  endif()
  string(JSON command GET "${commands}" ${i} command)
  # The last -ffp-contract= on the line is the one the compiler obeys.
  string(REGEX MATCHALL "-ffp-contract=[a-z]+" settings "${command}")
  set(setting "none")
  if(settings)
    list(POP_BACK settings setting)
  endif()
  if(NOT setting STREQUAL "-ffp-contract=off")
    string(APPEND failures "  ${source}: ${setting}\n")
  endif()
endforeach()
if(NOT seen_toy OR NOT seen_kit)
  message(FATAL_ERROR "${BUILD_DIR}/compile_commands.json holds no command for the toy's or "
                      "the kit's sources")
endif()
if(failures)
  message(FATAL_ERROR "compiled without -ffp-contract=off (the last setting shown):\n${failures}")
endif()
message(STATUS "the toy and the kit are compiled with -ffp-contract=off")
