// FUZZ_CHECK(condition, detail): a violated property stops the run at once, so that libFuzzer
// records the input as a crash; the line printed first says which property and why.
//
//   FUZZ_CHECK(again == out, "serializing twice differs: " + fuzzref::escaped(again));
#pragma once

#include <cstdio>
#include <string>

namespace fuzzcheck {

[[noreturn]] inline void fail(
    const char *file, int line, const char *condition, const std::string &detail)
{
    std::fprintf(
        stderr, "\n%s:%d: property violated: %s\n  %s\n", file, line, condition, detail.c_str());
    std::fflush(stderr);
    __builtin_trap();
}

} // namespace fuzzcheck

// The detail is built only on failure.
#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::fuzzcheck::fail(__FILE__, __LINE__, #condition, std::string(detail));                \
    } while (0)
