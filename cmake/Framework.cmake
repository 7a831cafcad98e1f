# The framework: JUCE 8, built from source as part of this project, and its CMake functions
# (juce_add_plugin and the rest) for the units that follow.

# scripts/deps.sh puts Debian's JUCE 8 source tree into .deps/juce; point JUCE_DIR at any other
# JUCE 8 tree to build against that instead. With neither, the official release is fetched.
set(JUCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/.deps/juce" CACHE PATH "Path to a JUCE 8 source tree")

if(EXISTS "${JUCE_DIR}/CMakeLists.txt")
    add_subdirectory("${JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
    set(QVSCOPE_JUCE_SOURCE_DIR "${JUCE_DIR}")
else()
    message(STATUS "No JUCE tree at ${JUCE_DIR}; fetching the JUCE 8.0.6 release")
    include(FetchContent)
    FetchContent_Declare(JUCE
        GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
        GIT_TAG 8.0.6
        GIT_SHALLOW TRUE)
    FetchContent_MakeAvailable(JUCE)
    set(QVSCOPE_JUCE_SOURCE_DIR "${juce_SOURCE_DIR}")
endif()
