# The installed layout, the one the Debian package is made from: the programs in bin, the shared libraries
# they use (whisper.cpp, ggml, and the back ends that ggml-base loads from its own folder: the CPU variants
# and Vulkan) in the private folder lib/scrivora, each binary finding them through a run path relative to itself.

set(SCRIVORA_PRIVATE_LIBDIR "lib/scrivora")

# Every executable that users run: the app, scrivora-cli and the packages' tools.
function(scrivora_collect_programs directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  set(programs "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND target MATCHES "^(scrivora|scrivora-cli|marlowave-.+|sottovox-.+|mlrt-.+)$")
      list(APPEND programs ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    scrivora_collect_programs(${subdirectory} found)
    list(APPEND programs ${found})
  endforeach()
  set(${out} ${programs} PARENT_SCOPE)
endfunction()

# The CPU variants are made in ggml's source folder, the Vulkan back end (when the build has it) in its own.
function(scrivora_ggml_backends out)
  get_property(targets DIRECTORY ${WHISPER_CPP_DIR}/ggml/src PROPERTY BUILDSYSTEM_TARGETS)
  list(FILTER targets INCLUDE REGEX "^ggml-cpu-.+$")
  if(TARGET ggml-vulkan)
    list(APPEND targets ggml-vulkan)
  endif()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

scrivora_collect_programs(${PROJECT_SOURCE_DIR} SCRIVORA_PROGRAMS)
scrivora_ggml_backends(SCRIVORA_GGML_BACKENDS)

set_target_properties(${SCRIVORA_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/../${SCRIVORA_PRIVATE_LIBDIR}")
install(TARGETS ${SCRIVORA_PROGRAMS} RUNTIME DESTINATION bin)

# The run path of a program reaches only its own needed libraries; each private library finds its
# neighbours (libwhisper needs libggml, libggml needs libggml-base) through its own.
set_target_properties(whisper ggml ggml-base ${SCRIVORA_GGML_BACKENDS} PROPERTIES INSTALL_RPATH "$ORIGIN")
# Private libraries come without their headers.
set_target_properties(whisper ggml PROPERTIES PUBLIC_HEADER "")
install(TARGETS whisper ggml ggml-base LIBRARY DESTINATION ${SCRIVORA_PRIVATE_LIBDIR} NAMELINK_SKIP)
install(TARGETS ${SCRIVORA_GGML_BACKENDS} LIBRARY DESTINATION ${SCRIVORA_PRIVATE_LIBDIR} NAMELINK_SKIP)

# The audio and video types the app imports, as the desktop file and the AppStream file list them.
set(SCRIVORA_MEDIA_TYPES audio/mpeg audio/wav audio/x-wav audio/vnd.wave audio/mp4 audio/x-m4a audio/aac audio/flac
  audio/x-flac audio/ogg audio/x-vorbis+ogg audio/x-ms-wma video/mp4 video/quicktime video/x-msvideo video/x-matroska
  video/webm video/x-m4v)
list(JOIN SCRIVORA_MEDIA_TYPES ";" SCRIVORA_DESKTOP_MIME_TYPES)
string(APPEND SCRIVORA_DESKTOP_MIME_TYPES ";")
set(SCRIVORA_PROVIDES "")
foreach(program IN LISTS SCRIVORA_PROGRAMS)
  string(APPEND SCRIVORA_PROVIDES "    <binary>${program}</binary>\n")
endforeach()
foreach(type IN LISTS SCRIVORA_MEDIA_TYPES)
  string(APPEND SCRIVORA_PROVIDES "    <mediatype>${type}</mediatype>\n")
endforeach()
string(STRIP "${SCRIVORA_PROVIDES}" SCRIVORA_PROVIDES)
string(PREPEND SCRIVORA_PROVIDES "    ")

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
configure_file(${packaging}/${SCRIVORA_APP_ID}.desktop.in ${SCRIVORA_APP_ID}.desktop @ONLY)
configure_file(${packaging}/${SCRIVORA_APP_ID}.metainfo.xml.in ${SCRIVORA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${SCRIVORA_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${SCRIVORA_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/src/ui/qml/icons/scrivora.svg DESTINATION share/icons/hicolor/scalable/apps
  RENAME ${SCRIVORA_APP_ID}.svg)
install(FILES ${packaging}/${SCRIVORA_APP_ID}-symbolic.svg DESTINATION share/icons/hicolor/symbolic/apps)

# Each program's manual page and bash completion, made from its --help text when it is built, so neither
# can drift from what the program says. The summary is the manual page's one-line description.
set(SCRIVORA_SUMMARY_scrivora "turn the speech in audio and video into timestamped transcripts")
set(SCRIVORA_SUMMARY_scrivora-cli "transcribe, export and manage Scrivora's jobs from the command line")
set(SCRIVORA_SUMMARY_marlowave-asr "transcribe WAV files with a Parakeet model, at once or streamed")
set(SCRIVORA_SUMMARY_marlowave-diarize "print who speaks when in an audio file, and keep a speaker database")
set(SCRIVORA_SUMMARY_marlowave-fetch "download a model repository of the on-device speech package")
set(SCRIVORA_SUMMARY_marlowave-tts "speak a text into a 24 kHz WAV file")
set(SCRIVORA_SUMMARY_marlowave-vad "print the speech segments of an audio file")
set(SCRIVORA_SUMMARY_sottovox-cli "transcribe audio files or the microphone with a Sottovox model, or name their language")
set(SCRIVORA_SUMMARY_sottovox-audio-probe "load an audio file as the recogniser hears it and print its sample count and duration")
set(SCRIVORA_SUMMARY_mlrt-convert "convert a published model file to compiled-model folders")
set(SCRIVORA_SUMMARY_mlrt-inspect "print a compiled model's family, inputs, outputs and backend")
set(SCRIVORA_SUMMARY_mlrt-whisper-convert "convert a whisper.cpp model to compiled-model folders")
set(help_pages "")
foreach(program IN LISTS SCRIVORA_PROGRAMS)
  set(summary "${SCRIVORA_SUMMARY_${program}}")
  if(NOT summary)
    set(summary "a command-line tool of Scrivora")
  endif()
  set(man_page ${CMAKE_BINARY_DIR}/man/${program}.1)
  set(completion ${CMAKE_BINARY_DIR}/completions/${program})
  # A program's own manual sections and hand-written completion, where it has them.
  set(written "")
  set(more "")
  set(completion_source "")
  if(EXISTS ${packaging}/man/${program}.roff)
    set(more ${packaging}/man/${program}.roff)
    list(APPEND written ${more})
  endif()
  if(EXISTS ${packaging}/completions/${program})
    set(completion_source ${packaging}/completions/${program})
    list(APPEND written ${completion_source})
  endif()
  add_custom_command(OUTPUT ${man_page} ${completion}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> "-DSUMMARY=${summary}" -DVERSION=${PROJECT_VERSION}
      -DMAN_PAGE=${man_page} -DCOMPLETION=${completion} -DMORE=${more} -DCOMPLETION_SOURCE=${completion_source}
      -P ${PROJECT_SOURCE_DIR}/cmake/HelpPages.cmake
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/HelpPages.cmake ${written}
    COMMENT "Manual page and bash completion of ${program}" VERBATIM)
  list(APPEND help_pages ${man_page} ${completion})
  install(FILES ${man_page} DESTINATION share/man/man1)
  install(FILES ${completion} DESTINATION share/bash-completion/completions)
endforeach()
add_custom_target(help_pages ALL DEPENDS ${help_pages})
