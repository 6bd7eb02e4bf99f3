// The attributes of the transforms' kernels: forced inlining into the loop that
// calls a kernel, so that a caller compiled for several targets gets the kernel in
// each of its copies, and the clones of a function for AVX2 and for any x86-64.
#pragma once

#define CORVEX_KERNEL_INLINE inline __attribute__((always_inline))

// A function compiled twice, for x86-64-v3 (AVX2, FMA) and for any x86-64, and
// chosen once at load time by the processor's features; its helpers are inlined
// into both copies. The two copies may round differently in the last bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#define CORVEX_KERNEL_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#elif defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define CORVEX_KERNEL_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CORVEX_KERNEL_CLONES
#endif
