#pragma once

#include <cstdio>
#include <cstdlib>

namespace tabulink::fuzz {

// Stops the run when a property the target checks does not hold, saying
// which; libFuzzer then keeps the input that broke it.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

}  // namespace tabulink::fuzz
