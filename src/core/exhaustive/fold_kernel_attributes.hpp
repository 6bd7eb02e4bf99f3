// How the fold search's kernels are compiled: the block search twice (x86-64-v3 and
// any x86-64, chosen at load time), with every helper inlined into both copies.
#pragma once

#include "core/transforms/kernel_inline.hpp"

// The search of one block runs in a function compiled twice, for x86-64-v3 (AVX2,
// FMA) and for any x86-64, and chosen once at load time by the processor's
// features; its helpers are inlined into both copies. The two copies may round
// differently in the last bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#define CORVEX_KERNEL_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#elif defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define CORVEX_KERNEL_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CORVEX_KERNEL_CLONES
#endif
