# Sanitizer and fuzzing builds: the flags that go onto every target, the framework's included,
# so that a fault is caught wherever it happens. scripts/test.sh makes the sanitizer builds;
# fuzz/ holds the fuzz targets.

if(QVSCOPE_SANITIZERS)
    # Light optimisation and line tables keep sanitizer builds quick and their reports readable.
    add_compile_options(-fsanitize=${QVSCOPE_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=all -O1 -g1)
    add_link_options(-fsanitize=${QVSCOPE_SANITIZERS})
endif()

# The libFuzzer targets in fuzz/, for clang alone. Every target is built with the fuzzer's
# coverage, so that it finds its way into the file readers and the processor, not just main.
if(QVSCOPE_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
