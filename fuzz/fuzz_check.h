// A broken property stops the target at once: the reason on stderr, then abort(), which
// libFuzzer records as a crash together with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace corvand::fuzz {

[[noreturn]] inline void Fail(const char* condition, const char* why, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n  (%s)\n", file, line, why, condition);
  std::abort();
}

}  // namespace corvand::fuzz

#define CORVAND_FUZZ_CHECK(condition, why)                                        \
  do {                                                                            \
    if (!(condition)) ::corvand::fuzz::Fail(#condition, why, __FILE__, __LINE__); \
  } while (false)
