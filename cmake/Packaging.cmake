# What a release installs, and the Debian package made from it with `cpack`
# (qv-scope_<version>_amd64.deb). scripts/package.sh makes it, and a tarball of the same install
# with a script that installs it (qv-scope-<version>-linux-x86_64.tar.gz). The layout is the one
# every Linux host searches: the plug-in bundles in lib/vst3 and lib/lv2, the programs in bin,
# the desktop entry, icons, metainfo and manual pages in share.
#
# CPack rather than Debian's own tooling (debhelper): the package is made from the very build
# the tests ran on, by one command, without a second build description in debian/ to keep in
# step. dpkg-shlibdeps still computes the dependencies from the binaries, as debhelper would.

include(GNUInstallDirs)

# The bundles are folders that JUCE assembles after linking; they go in whole.
foreach(format VST3 LV2)
    if(format IN_LIST QVSCOPE_FORMATS)
        string(TOLOWER "${format}" folder)
        install(DIRECTORY "$<TARGET_GENEX_EVAL:QVScope_${format},$<TARGET_PROPERTY:QVScope_${format},JUCE_PLUGIN_ARTEFACT_FILE>>"
            DESTINATION "${CMAKE_INSTALL_LIBDIR}/${folder}"
            USE_SOURCE_PERMISSIONS)
    endif()
endforeach()

if(TARGET QVScope_Standalone)
    install(TARGETS QVScope_Standalone RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
install(TARGETS qvscope-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The plug-ins' libraries are not targets that `install --strip` knows: strip them once they are
# in place, so that the package carries no symbol tables (the programs are stripped by CPack).
install(CODE [[
    file(GLOB_RECURSE plugins
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/vst3/*.so"
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/lv2/*.so")
    foreach(plugin IN LISTS plugins)
        execute_process(COMMAND strip --strip-unneeded --remove-section=.comment --remove-section=.note "${plugin}"
            COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
]])

# Licence and changelog where Debian keeps a package's documents. Debian reads the licence as
# "copyright" and wants its changelogs compressed.
set(QVSCOPE_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/qv-scope")
set(QVSCOPE_PACKAGE_STAGING "${CMAKE_BINARY_DIR}/package")
file(MAKE_DIRECTORY "${QVSCOPE_PACKAGE_STAGING}")
string(TIMESTAMP QVSCOPE_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in" "${QVSCOPE_PACKAGE_STAGING}/changelog.Debian" @ONLY)

# Compresses a file for the package as Debian wants it, into the staging folder, and adds the
# result to the list named by `into`. -n: no name or time stamp inside, so that the same
# sources give the same package.
function(qvscope_gzip_for_package from name into)
    set(to "${QVSCOPE_PACKAGE_STAGING}/${name}.gz")
    add_custom_command(OUTPUT "${to}"
        COMMAND gzip -9n -c "${from}" > "${to}"
        DEPENDS "${from}"
        VERBATIM)
    set(${into} ${${into}} "${to}" PARENT_SCOPE)
endfunction()

qvscope_gzip_for_package("${PROJECT_SOURCE_DIR}/CHANGELOG.md" changelog QVSCOPE_PACKAGE_DOCS)
qvscope_gzip_for_package("${QVSCOPE_PACKAGE_STAGING}/changelog.Debian" changelog.Debian QVSCOPE_PACKAGE_DOCS)

# The manual pages, made by cmake/Manuals.cmake.
foreach(page IN LISTS QVSCOPE_MANUALS)
    get_filename_component(name "${page}" NAME)
    qvscope_gzip_for_package("${page}" "${name}" QVSCOPE_PACKAGE_MANUALS)
endforeach()

add_custom_target(qvscope_package_docs ALL DEPENDS ${QVSCOPE_PACKAGE_DOCS} ${QVSCOPE_PACKAGE_MANUALS})

install(FILES ${QVSCOPE_PACKAGE_DOCS} DESTINATION "${QVSCOPE_DOC_DIR}")
install(FILES ${QVSCOPE_PACKAGE_MANUALS} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# The desktop's menu entry, its icon at every size and as SVG, and the AppStream metainfo that
# software centres read.
install(FILES "${PROJECT_SOURCE_DIR}/packaging/qv-scope.desktop" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/applications")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/io.github.tessavik.QVScope.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/metainfo")
install(FILES "${QVSCOPE_ICON_SVG}" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps")
if(TARGET qvscope_icons)
    install(DIRECTORY "${QVSCOPE_ICON_DIR}" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons")
endif()
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${QVSCOPE_DOC_DIR}" RENAME copyright)

# --- The packages --------------------------------------------------------------------------------
set(CPACK_PACKAGE_NAME qv-scope)
set(CPACK_PACKAGE_VENDOR Tessavik)
set(CPACK_PACKAGE_VERSION "${QVSCOPE_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo image and phase correlation analyser (VST3, LV2, standalone)")
# Debian shows the description as it stands: lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "QV-Scope shows the stereo image, the phase correlation and the mono"
    "compatibility of a track or bus while you mix: peak meters, a vectorscope,"
    "a correlation meter with five bands and what each loses in mono, and a MONO"
    "button that folds the output to (L + R) / 2."
    "It comes as a VST3 and an LV2 plug-in and as a standalone JACK/ALSA app,"
    "qv-scope. Its command-line analyser, qvscope-render, checks folders of audio"
    "files for loudness, true peak, mono fold, DC, clipping and out-of-phase"
    "moments against delivery limits, and draws the window and a timeline.")
set(CPACK_PACKAGE_CONTACT "Tessavik <packages@tessavik.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tessavik.example/qv-scope")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # qv-scope_<version>_<architecture>.deb
# The dependencies are computed from the binaries by dpkg-shlibdeps, none typed by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The standalone app plays through JACK where a server runs; the framework loads it at run time.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS jackd2)
# The control files with the modes Debian's policy asks for (0644, scripts 0755).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

# Everything the install above takes, for scripts/package.sh to build before it packages.
add_custom_target(qvscope_package_files)
add_dependencies(qvscope_package_files qvscope-render qvscope_package_docs)
foreach(target QVScope_VST3 QVScope_LV2 QVScope_Standalone qvscope_manuals qvscope_icons)
    if(TARGET ${target})
        add_dependencies(qvscope_package_files ${target})
    endif()
endforeach()
