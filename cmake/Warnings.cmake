# The warnings every source of the project's own compiles with.

# Every target of the project's own links qvscope_warnings: JUCE's recommended set, and on top
# -Wconversion, which that set has for Clang but not for GCC (with the shadowing and sign checks
# it holds for both, named here so that they stay whatever JUCE's set becomes).
add_library(qvscope_warnings INTERFACE)
target_link_libraries(qvscope_warnings INTERFACE juce::juce_recommended_warning_flags)
target_compile_options(qvscope_warnings INTERFACE -Wshadow -Wconversion -Wsign-conversion)
