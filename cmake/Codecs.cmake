# The audio file readers' codec libraries, for whatever calls the readers: the renderer, its
# tests and benchmark, the fuzz targets and the standalone app.

# Debian's JUCE tree has its bundled FLAC and Ogg Vorbis code removed and includes the system's
# headers instead, so whatever calls the file readers links the system's libraries. The official
# release compiles its own copies into the module and needs nothing more.
if(NOT EXISTS "${QVSCOPE_JUCE_SOURCE_DIR}/modules/juce_audio_formats/codecs/flac")
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(QVSCOPE_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
endif()

function(qvscope_link_audio_readers target)
    if(TARGET PkgConfig::QVSCOPE_CODECS)
        target_link_libraries(${target} PRIVATE PkgConfig::QVSCOPE_CODECS)
    endif()
endfunction()

# The standalone app is a program: the file readers in the shared code that its audio settings
# pull in must find the codec libraries when it is linked.
if(TARGET QVScope_Standalone)
    qvscope_link_audio_readers(QVScope_Standalone)
endif()
