# The tests: GoogleTest binaries that CTest runs, each test found in its binary when CTest runs
# it. qvscope_add_tests is how every test folder declares a binary.

enable_testing()

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
include(GoogleTest)

# A test binary that drives the plug-in's classes, with the shared test main (it holds the
# framework's initialiser); CTest lists its tests when it runs them, under LABEL if given.
# SERIAL tests run while no other test does (scripts/test.sh runs the rest side by side).
#   qvscope_add_tests(name [SERIAL] [LABEL label] sources...)
function(qvscope_add_tests name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "SERIAL" "LABEL" "")
    add_executable(${name} ${PROJECT_SOURCE_DIR}/tests/TestMain.cpp ${ARG_UNPARSED_ARGUMENTS})
    qvscope_link_shared_code(${name})
    target_link_libraries(${name} PRIVATE GTest::gtest)
    # tests/SanitizerBuild.h, and the other shared test headers, by name.
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)

    set(properties)
    if(ARG_LABEL)
        list(APPEND properties LABELS ${ARG_LABEL})
    endif()
    if(ARG_SERIAL)
        list(APPEND properties RUN_SERIAL TRUE)
    endif()
    if(properties)
        list(PREPEND properties PROPERTIES)
    endif()

    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${properties})
endfunction()
