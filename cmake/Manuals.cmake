# Manual pages for qvscope-render and qv-scope, made at build time by help2man from the built
# programs' own --help and --version, so that a page cannot disagree with its program.
# docs/man/NAME.h2m adds the sections that --help does not hold. The pages land in the build
# folder as NAME.1; without help2man (Debian's help2man) they are left out with a warning.

# Every program carries the version in VERSION, and so does each page's header: configure again
# when it changes, or the programs and pages would keep the old one.
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/VERSION")

find_program(QVSCOPE_HELP2MAN help2man DOC "help2man, which makes the manual pages from --help")

if(NOT QVSCOPE_HELP2MAN)
    message(WARNING "help2man not found (apt-get install help2man): the manual pages are not made")
    return()
endif()

set(QVSCOPE_MANUALS)

#   qvscope_add_manual(program-target page-name "what it does, for the NAME line")
function(qvscope_add_manual target name summary)
    set(page "${CMAKE_BINARY_DIR}/${name}.1")
    set(h2m "${PROJECT_SOURCE_DIR}/docs/man/${name}.h2m")
    # --help ends with its own short list of exit codes, which help2man would put into OPTIONS;
    # the page's EXIT STATUS, from the .h2m, says it in full, so the list is taken out of OPTIONS
    # (from its heading to the next section). No display is needed: neither program opens one
    # for --help.
    add_custom_command(OUTPUT "${page}"
        COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                "${QVSCOPE_HELP2MAN}" --no-info --name "${summary}"
                --include "${h2m}" --output "${page}" "$<TARGET_FILE:${target}>"
        COMMAND sed -i -e "/^\\.SS \"Exit status:\"/,/^\\.SH/{/^\\.SH/!d}" "${page}"
        DEPENDS ${target} "${h2m}"
        COMMENT "Making the manual page ${name}.1"
        VERBATIM)
    set(QVSCOPE_MANUALS ${QVSCOPE_MANUALS} "${page}" PARENT_SCOPE)

    if(QVSCOPE_BUILD_TESTS)
        add_test(NAME "Manual.${name}"
            COMMAND sh "${PROJECT_SOURCE_DIR}/tests/packaging/check-manual.sh" "${page}" "$<TARGET_FILE:${target}>")
        set_tests_properties("Manual.${name}" PROPERTIES LABELS packaging SKIP_RETURN_CODE 77)
    endif()
endfunction()

qvscope_add_manual(qvscope-render qvscope-render "draw QV-Scope's window and measure audio files")

# The sanitizer builds make the VST3 alone.
if(TARGET QVScope_Standalone)
    qvscope_add_manual(QVScope_Standalone qv-scope "QV-Scope, a stereo analyser, as a standalone JACK or ALSA app")
endif()

add_custom_target(qvscope_manuals ALL DEPENDS ${QVSCOPE_MANUALS})
