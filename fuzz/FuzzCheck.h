// SPDX-License-Identifier: MIT
// FUZZ_CHECK: the fuzz targets' assertion. It stays on in every build type (unlike assert), and a
// failure prints the condition and aborts, which libFuzzer and the corpus replay both report as a
// crash with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)
