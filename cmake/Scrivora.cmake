# Helpers shared by every folder: warnings, one static library per folder, one labelled test program per test folder.

# The reverse-DNS name the desktop file, the icons and the AppStream file share.
set(SCRIVORA_APP_ID "com.quillmark.Scrivora")

function(scrivora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers)
endfunction()

# scrivora_library(<name> SOURCES ... [DEPENDS ...] [QT])
function(scrivora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  scrivora_warnings(${name})
endfunction()

# An address no message bus listens on. Tests reach neither the user's session bus, which would start the
# desktop's own services (a keyring waiting for a password nobody types), nor the machine's system bus; the
# shared test main gives each Qt test program a session bus of its own.
set(SCRIVORA_NO_BUS "unix:path=/nonexistent/scrivora-tests-reach-no-bus")
# Likewise no sound server: the user's would show the test the user's own players, calls and devices. Tests
# that record or play start a server of their own.
set(SCRIVORA_NO_SOUND_SERVER "unix:/nonexistent/scrivora-tests-reach-no-sound-server")

# scrivora_test(<label> <name> [XVFB] [QT_FREE] [TIMEOUT s] SOURCES ... DEPENDS ...)
# The label is the tested folder's name, so `ctest -L <label>` runs one subsystem. XVFB runs the program
# on a virtual X server instead of the offscreen platform, for tests of real windows. QT_FREE tests of the
# Qt-free packages bring their own main instead of the Qt test support. Every program runs under
# test_launcher, which ends whatever it leaves running.
function(scrivora_test label name)
  cmake_parse_arguments(ARG "XVFB;QT_FREE" "TIMEOUT" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(NOT ARG_QT_FREE)
    target_link_libraries(${name} PRIVATE testsupport)
  else()
    # Of the support folder, Qt-free tests use only its Qt-free headers (the hang ceiling).
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock)
  scrivora_warnings(${name})
  add_dependencies(${name} test_launcher)
  set(platform offscreen)
  if(ARG_XVFB)
    add_test(NAME ${name} COMMAND test_launcher --xvfb $<TARGET_FILE:${name}>)
    set(platform xcb)
  else()
    add_test(NAME ${name} COMMAND test_launcher $<TARGET_FILE:${name}>)
  endif()
  # A ceiling only a hang reaches: programs that take 5 minutes beside two busy loops per core must not be
  # cut off, and one hang still leaves a quiet suite well inside CI's 90 minutes.
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 1800)
  endif()
  # Tests run side by side on every core, far busier than a desktop: there ggml's OpenMP workers sleep
  # rather than spin at barriers, or a 0.3 s transcription takes minutes.
  set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=${platform};SCRIVORA_SOURCE_DIR=${PROJECT_SOURCE_DIR};OMP_WAIT_POLICY=passive;DBUS_SESSION_BUS_ADDRESS=${SCRIVORA_NO_BUS};DBUS_SYSTEM_BUS_ADDRESS=${SCRIVORA_NO_BUS};PULSE_SERVER=${SCRIVORA_NO_SOUND_SERVER}")
endfunction()

# Fails the configure when a Qt-free package reaches Qt through any of its link dependencies.
function(scrivora_forbid_qt target)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(current MATCHES "(^|[^A-Za-z])Qt[0-9]*::|libQt[0-9]")
      message(FATAL_ERROR "${target} must stay free of Qt, but it links ${current}")
    endif()
    if(TARGET ${current})
      get_target_property(aliased ${current} ALIASED_TARGET)
      if(aliased)
        list(APPEND pending ${aliased})
      endif()
      foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(libraries ${current} ${property})
        if(libraries)
          list(APPEND pending ${libraries})
        endif()
      endforeach()
    endif()
  endwhile()
endfunction()
