// The attribute that forces a kernel inline into the loop that calls it, so that a
// caller compiled for several targets gets the kernel in each of its copies.
#pragma once

#define CORVEX_KERNEL_INLINE inline __attribute__((always_inline))
