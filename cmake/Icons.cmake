# The desktop integration in packaging/: the app's icon as PNGs at the sizes desktops look for,
# drawn at build time from the hand-written packaging/qv-scope.svg with rsvg-convert (Debian's
# librsvg2-bin), so that only the SVG is kept in the tree. They land in the build folder as
# icons/hicolor/NxN/apps/qv-scope.png, the layout they are installed in. A test validates the
# desktop entry and the AppStream file and checks the icons.

set(QVSCOPE_ICON_SVG "${PROJECT_SOURCE_DIR}/packaging/qv-scope.svg")
set(QVSCOPE_ICON_SIZES 16 32 48 64 128 256)
set(QVSCOPE_ICON_DIR "${CMAKE_BINARY_DIR}/icons/hicolor")

find_program(QVSCOPE_RSVG_CONVERT rsvg-convert DOC "rsvg-convert, which draws the icons from their SVG")

if(QVSCOPE_RSVG_CONVERT)
    set(icons)

    foreach(size IN LISTS QVSCOPE_ICON_SIZES)
        set(icon "${QVSCOPE_ICON_DIR}/${size}x${size}/apps/qv-scope.png")
        add_custom_command(OUTPUT "${icon}"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${QVSCOPE_ICON_DIR}/${size}x${size}/apps"
            COMMAND "${QVSCOPE_RSVG_CONVERT}" --width ${size} --height ${size} --output "${icon}" "${QVSCOPE_ICON_SVG}"
            DEPENDS "${QVSCOPE_ICON_SVG}"
            VERBATIM)
        list(APPEND icons "${icon}")
    endforeach()

    add_custom_target(qvscope_icons ALL DEPENDS ${icons})
else()
    message(WARNING "rsvg-convert not found (apt-get install librsvg2-bin): the app's icons are not drawn")
endif()

if(QVSCOPE_BUILD_TESTS)
    add_test(NAME Packaging.DesktopFiles
        COMMAND sh "${PROJECT_SOURCE_DIR}/tests/packaging/check-desktop-files.sh"
            "${PROJECT_SOURCE_DIR}" "${QVSCOPE_ICON_DIR}" "${QVSCOPE_VERSION}" ${QVSCOPE_ICON_SIZES})
    set_tests_properties(Packaging.DesktopFiles PROPERTIES LABELS packaging SKIP_RETURN_CODE 77)
endif()
