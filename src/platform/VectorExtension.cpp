#include "platform/VectorExtension.h"

#include <cstdlib>
#include <cstring>

namespace Platform {

VectorExtension widestVectorExtension() noexcept {
  const char* forced = std::getenv("TESSARYN_BASELINE_VECTORS");
  if (forced != nullptr && std::strcmp(forced, "1") == 0) return VectorExtension::kBaseline;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // may run before the run-time library's own initialisers
  // The library's answers include the operating system's saving of the wide registers.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) return VectorExtension::kAvx512vl;
  if (__builtin_cpu_supports("avx2")) return VectorExtension::kAvx2;
#endif
  return VectorExtension::kBaseline;
}

}  // namespace Platform
