// The sequential twin of parallel_reduce: the same reduction on the calling thread.
#pragma once

#include "core/runtime/ordered_reduction.hpp"
#include "core/runtime/sequential_for.hpp"

namespace corvex {

/// parallel_reduce on the calling thread: fold(partial, item, 0) for items 0, 1,
/// ... in order (sequential_for), each partial combined at once. Gives
/// parallel_reduce's result.
/// Args, returns and throws as parallel_reduce, with sequential_for's polls.
inline constexpr ReduceInItemOrder<sequential_for> sequential_reduce{};

}  // namespace corvex
