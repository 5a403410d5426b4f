#pragma once

#include <cstdio>
#include <cstdlib>

// A broken promise of the code under test: reported with its place, then a crash that the
// fuzzer keeps as a reproducer.
#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (false)
