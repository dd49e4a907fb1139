# Helpers shared by every folder: warnings, one static library per folder, one labelled test program per test folder.

function(scrivora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()

# scrivora_library(<name> SOURCES ... [DEPENDS ...] [QT])
function(scrivora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  scrivora_warnings(${name})
endfunction()

# scrivora_test(<label> <name> [XVFB] [TIMEOUT s] SOURCES ... DEPENDS ...)
# The label is the tested folder's name, so `ctest -L <label>` runs one subsystem. XVFB runs the program
# on a virtual X server instead of the offscreen platform, for tests of real windows.
function(scrivora_test label name)
  cmake_parse_arguments(ARG "XVFB" "TIMEOUT" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} testsupport GTest::gtest GTest::gmock)
  scrivora_warnings(${name})
  set(platform offscreen)
  if(ARG_XVFB)
    add_test(NAME ${name} COMMAND xvfb-run --auto-servernum "--server-args=-screen 0 1600x1000x24" $<TARGET_FILE:${name}>)
    set(platform xcb)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # whisper.cpp's OpenMP threads sleep rather than spin at barriers, so tests running side by side on
  # few cores do not starve each other (spinning made a 0.3 s transcription take a minute under load).
  set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=${platform};SCRIVORA_SOURCE_DIR=${PROJECT_SOURCE_DIR};OMP_WAIT_POLICY=passive")
endfunction()
