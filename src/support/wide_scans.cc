// SPDX-License-Identifier: MIT
#include "support/wide_scans.h"

namespace irtall::support::detail {

namespace {

bool ProcessorHasAvx2() {
#if defined(IRTALL_WIDE_SCANS)
  // The flag is set during static initialization, so the processor data is set up explicitly
  // before the query.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

bool wideScans = ProcessorHasAvx2();

}  // namespace irtall::support::detail
