# The plug-in: one shared-code target (QVScope) that the VST3, the LV2, the standalone app and
# every tool, test and benchmark link, its sources, its typeface and its configuration.

# LV2 and the standalone app compile much more of JUCE; the sanitizer passes build VST3 alone.
set(QVSCOPE_FORMATS "VST3;LV2;Standalone" CACHE STRING "Formats to build: any of VST3, LV2, Standalone")
# LV2 hosts key sessions and presets by this URI: it must never change for this plug-in.
set(QVSCOPE_LV2_URI "https://tessavik.example/plugins/qv-scope")

juce_add_plugin(QVScope
    PRODUCT_NAME "QV-Scope"
    COMPANY_NAME "Tessavik"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    PLUGIN_MANUFACTURER_CODE Kwzt
    PLUGIN_CODE QvSc
    VERSION ${QVSCOPE_VERSION}
    FORMATS ${QVSCOPE_FORMATS}
    VST3_CATEGORIES Fx
    LV2URI "${QVSCOPE_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

set(QVSCOPE_SOURCES
    source/MeterParameters.h
    source/SampleFifo.cpp
    source/SampleFifo.h
    source/PluginProcessor.cpp
    source/PluginProcessor.h
    source/PluginEditor.cpp
    source/PluginEditor.h
    source/ui/BandsView.cpp
    source/ui/BandsView.h
    source/ui/CorrelationMeterView.cpp
    source/ui/CorrelationMeterView.h
    source/ui/CorrelationPanel.cpp
    source/ui/CorrelationPanel.h
    source/ui/DisplayTick.h
    source/ui/DotBlend.cpp
    source/ui/DotBlend.h
    source/ui/FrameCache.cpp
    source/ui/FrameCache.h
    source/ui/InputPanel.cpp
    source/ui/InputPanel.h
    source/ui/Layout.h
    source/ui/Look.cpp
    source/ui/Look.h
    source/ui/Panel.cpp
    source/ui/Panel.h
    source/ui/RepaintTracker.cpp
    source/ui/RepaintTracker.h
    source/ui/ScopeButton.cpp
    source/ui/ScopeButton.h
    source/ui/ScopePanel.cpp
    source/ui/ScopePanel.h
    source/ui/UserSettings.cpp
    source/ui/UserSettings.h)

# The window's condensed typeface: where "DIN Condensed" is not installed, the OSP-DIN face
# is drawn instead, built into the plug-in from the font file of Debian's fonts-opendin.
find_file(QVSCOPE_DIN_FONT_FILE OSP-DIN.ttf
    PATHS /usr/share/fonts/truetype/opendin /usr/local/share/fonts/truetype/opendin
    DOC "OSP-DIN.ttf, from the fonts-opendin package")
if(NOT QVSCOPE_DIN_FONT_FILE)
    message(FATAL_ERROR "OSP-DIN.ttf not found: install the Debian package fonts-opendin "
                        "(apt-get install fonts-opendin) or set QVSCOPE_DIN_FONT_FILE to the file.")
endif()
juce_add_binary_data(QVScopeFontData
    HEADER_NAME QVScopeFonts.h
    NAMESPACE QVScopeFonts
    SOURCES "${QVSCOPE_DIN_FONT_FILE}")
target_link_libraries(QVScope PRIVATE QVScopeFontData)

target_sources(QVScope PRIVATE ${QVSCOPE_SOURCES})

# The plug-in's targets also compile JUCE's module sources, which build with JUCE's recommended
# set alone (linked below): the project's own flags go onto the project's own sources.
set_source_files_properties(${QVSCOPE_SOURCES} PROPERTIES
    COMPILE_OPTIONS "$<TARGET_PROPERTY:qvscope_warnings,INTERFACE_COMPILE_OPTIONS>")

target_compile_definitions(QVScope PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0)

foreach(format VST3 LV2)
    qvscope_allow_sanitizer_runtime_from_host(QVScope_${format})
endforeach()

# The framework's audio formats are there for what its own modules need and for the tests'
# writers; the renderer reads every file through FFmpeg's libraries, and no MP3 decoder is
# compiled in (JUCE_USE_MP3AUDIOFORMAT stays off).
target_link_libraries(QVScope
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
    PUBLIC
        qvscope_engine
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# JUCE's FLAC reader widens samples by shifting negative values left: defined since C++20 and
# what every compiler does, but undefined to UndefinedBehaviorSanitizer under C++17, which
# would stop at the first FLAC file.
if(QVSCOPE_SANITIZERS MATCHES "undefined")
    set_source_files_properties("${QVSCOPE_JUCE_SOURCE_DIR}/modules/juce_audio_formats/juce_audio_formats.cpp"
        PROPERTIES COMPILE_OPTIONS -fno-sanitize=shift-base)
endif()

# Debian's JUCE replaces a URI it has not seen by the product name before the generated URI
# header is read, so the LV2 client gets it on its command line as well.
if("LV2" IN_LIST QVSCOPE_FORMATS)
    target_compile_definitions(QVScope_LV2 PRIVATE JucePlugin_LV2URI="${QVSCOPE_LV2_URI}")
endif()

# The standalone app: JACK where a server runs, ALSA otherwise. JUCE loads libjack at run time,
# so only its headers are needed to build.
if("Standalone" IN_LIST QVSCOPE_FORMATS)
    target_link_libraries(QVScope PRIVATE juce::juce_audio_utils)
    target_compile_definitions(QVScope PUBLIC JUCE_JACK=1 JUCE_ALSA=1)
    set_target_properties(QVScope_Standalone PROPERTIES OUTPUT_NAME qv-scope)
    # An app class of our own in place of the framework's, which would open ALSA on a first start
    # even with a JACK server running, and with the input muted.
    target_compile_definitions(QVScope_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
    target_sources(QVScope_Standalone PRIVATE source/StandaloneApp.cpp)
    set_source_files_properties(source/StandaloneApp.cpp PROPERTIES
        COMPILE_OPTIONS "$<TARGET_PROPERTY:qvscope_warnings,INTERFACE_COMPILE_OPTIONS>")
endif()

# Test, benchmark and tool targets drive the real classes: they link the plug-in's shared code
# and compile with its exact JUCE configuration.
function(qvscope_link_shared_code target)
    target_link_libraries(${target} PRIVATE QVScope qvscope_warnings)
    target_include_directories(${target} PRIVATE
        "${PROJECT_SOURCE_DIR}/source"
        $<TARGET_PROPERTY:QVScope,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<FILTER:$<TARGET_PROPERTY:QVScope,COMPILE_DEFINITIONS>,EXCLUDE,JUCE_SHARED_CODE>)
endfunction()
