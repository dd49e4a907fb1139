# cmake -DPROGRAM=<path> -DSUMMARY=<text> -DVERSION=<text> -DMAN_PAGE=<file> -DCOMPLETION=<file> -P HelpPages.cmake
# Runs a program with --help, as users call it (by its bare name), and writes its manual page, whose text is
# that help verbatim, and its bash completion, which offers the long options the help names.

get_filename_component(name "${PROGRAM}" NAME)
get_filename_component(folder "${PROGRAM}" DIRECTORY)
# No leak check: in a sanitizer build a leak report at exit would fail the build over a help text.
execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${folder}:$ENV{PATH}" QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
  ${name} --help
  OUTPUT_VARIABLE help RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${name} --help printed no help (status ${status})")
endif()

if(NOT help MATCHES "\n$")
  string(APPEND help "\n")
endif()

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
