// How the fold search's kernels are compiled: the block search twice (x86-64-v3 and
// any x86-64, chosen at load time), with every helper inlined into both copies.
#pragma once

// CORVEX_KERNEL_CLONES (the two copies) and CORVEX_KERNEL_INLINE (the helpers in
// each) live with the transforms, whose kernels are compiled the same way.
#include "core/transforms/kernel_inline.hpp"
