# cmake -DPROGRAM=<path> -DSUMMARY=<text> -DVERSION=<text> -DMAN_PAGE=<file> -DCOMPLETION=<file>
#       [-DMORE=<roff file>] [-DCOMPLETION_SOURCE=<file>] -P HelpPages.cmake
# Runs a program with --help, as users call it (by its bare name), and writes its manual page, whose text is
# that help verbatim, each command's --help after it and the sections of MORE (files, environment, examples),
# and its bash completion: COMPLETION_SOURCE when the program has one written by hand, else one that offers
# the long options the help names.

get_filename_component(name "${PROGRAM}" NAME)
get_filename_component(folder "${PROGRAM}" DIRECTORY)

function(program_help out)
  # No leak check: in a sanitizer build a leak report at exit would fail the build over a help text.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${folder}:$ENV{PATH}" QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
    ${name} ${ARGN} --help
    OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "${name} ${ARGN} --help printed no help (status ${status})")
  endif()
  if(NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

program_help(help)

function(roff_escape text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  # A line starting with a dot or an apostrophe would be read as a request.
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(TOUPPER "${name}" title)
roff_escape("${name}" escaped_name)
roff_escape("${SUMMARY}" escaped_summary)
roff_escape("${help}" escaped_help)
file(WRITE "${MAN_PAGE}" ".TH ${title} 1 \"\" \"Scrivora ${VERSION}\" \"User Commands\"
.SH NAME
${escaped_name} \\- ${escaped_summary}
.SH DESCRIPTION
.nf
${escaped_help}.fi
")

# The commands a "Commands:" list names, each with its own help.
string(REGEX MATCH "\nCommands:\n(  [^\n]*\n)+" commands "${help}")
string(REGEX MATCHALL "\n  [a-z][a-z-]*" commands "${commands}")
string(REPLACE "\n  " "" commands "${commands}")
list(REMOVE_DUPLICATES commands)
if(commands)
  file(APPEND "${MAN_PAGE}" ".SH COMMANDS\n")
endif()
foreach(command IN LISTS commands)
  program_help(command_help ${command})
  roff_escape("${command_help}" escaped_command_help)
  file(APPEND "${MAN_PAGE}" ".SS ${command}\n.nf\n${escaped_command_help}.fi\n")
endforeach()
if(MORE)
  file(READ "${MORE}" more)
  file(APPEND "${MAN_PAGE}" "${more}")
endif()

if(COMPLETION_SOURCE)
  configure_file("${COMPLETION_SOURCE}" "${COMPLETION}" COPYONLY)
  return()
endif()

string(REGEX MATCHALL "--[a-z][a-z0-9-]*" options "${help}")
list(REMOVE_DUPLICATES options)
list(JOIN options " " words)
string(MAKE_C_IDENTIFIER "_${name}" function)
file(WRITE "${COMPLETION}" "# bash completion for ${name}: its long options, else file names.
${function}()
{
    local current=\${COMP_WORDS[COMP_CWORD]}
    if [[ \$current == -* ]]; then
        COMPREPLY=(\$(compgen -W \"${words}\" -- \"\$current\"))
    else
        compopt -o default
        COMPREPLY=()
    fi
}
complete -F ${function} ${name}
")
