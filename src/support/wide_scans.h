// SPDX-License-Identifier: MIT
// Whether the scans of input blocks and of size fields use AVX2. Internal to
// the support layer.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Built with the AVX2 scans beside the plain ones, chosen as the run starts.
#define IRTALL_WIDE_SCANS 1
#include <immintrin.h>
#endif

namespace irtall::support::detail {

// True where the processor has AVX2, until set otherwise: the tests turn it
// off to try the scans that other processors run.
extern bool wideScans;

}  // namespace irtall::support::detail
