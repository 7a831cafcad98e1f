#pragma once

// QVSCOPE_SANITIZER_BUILD where AddressSanitizer or ThreadSanitizer is built in: then the
// sanitizer's runtime owns malloc and reserves its shadow memory, and everything runs several
// times slower. gcc says so with macros of its own, clang with __has_feature.
#if defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        #define QVSCOPE_SANITIZER_BUILD 1
    #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define QVSCOPE_SANITIZER_BUILD 1
#endif
