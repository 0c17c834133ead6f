#pragma once

// A failed check of a fuzz target ends the run: libFuzzer keeps the input and
// the corpus replay fails.
inline void fuzzCheck(bool condition) {
  if (!condition) __builtin_trap();
}
