// The sequential twin of parallel_reduce: the same reduction on the calling thread.
#pragma once

#include <cstddef>
#include <type_traits>

#include "core/runtime/ordered_reduction.hpp"
#include "core/runtime/sequential_for.hpp"

namespace corvex {

/// parallel_reduce on the calling thread: fold(partial, item, 0) for items 0, 1,
/// ... in order (sequential_for), each partial combined at once. Gives
/// parallel_reduce's result.
/// Args, returns and throws as parallel_reduce, with sequential_for's polls.
template <typename Partial>
Partial sequential_reduce(std::size_t items, const LoopSettings& settings, const Partial& identity,
                          const std::type_identity_t<ReduceFold<Partial>>& fold,
                          const std::type_identity_t<ReduceCombine<Partial>>& combine) {
  return reduce_in_item_order(sequential_for, items, settings, identity, fold, combine);
}

}  // namespace corvex
