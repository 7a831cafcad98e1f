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

# clang links a sanitizer's runtime into executables only: a plug-in built with it takes the
# runtime from the program that loads it (the host test, the framework's helper that writes the
# VST3's module information), so its shared objects may leave those symbols undefined, which the
# framework's plug-in targets otherwise forbid. Called by cmake/Plugin.cmake for each format.
function(qvscope_allow_sanitizer_runtime_from_host target)
    if(QVSCOPE_SANITIZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND TARGET ${target})
        get_target_property(options ${target} LINK_OPTIONS)
        if(options)
            list(REMOVE_ITEM options "-Wl,--no-undefined")
            set_target_properties(${target} PROPERTIES LINK_OPTIONS "${options}")
        endif()
    endif()
endfunction()
