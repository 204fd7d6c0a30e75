#pragma once

// TABULINK_TSAN_BUILD is 1 in a ThreadSanitizer build, else 0. g++ says so
// with __SANITIZE_THREAD__, clang only through __has_feature.
#if defined(__SANITIZE_THREAD__)
#define TABULINK_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TABULINK_TSAN_BUILD 1
#endif
#endif
#ifndef TABULINK_TSAN_BUILD
#define TABULINK_TSAN_BUILD 0
#endif
