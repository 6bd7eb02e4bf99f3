// The reduction of a loop's items in item order: each item's partial result,
// combined into the total strictly in item order whatever order the items end in,
// so that the result does not depend on the thread count or the scheduling.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/runtime/loop_settings.hpp"

namespace corvex {

/// fold(partial, item, worker): the work of one item, into its partial result (a
/// copy of the identity).
template <typename Partial>
using ReduceFold = std::function<void(Partial& partial, std::size_t item, int worker)>;

/// combine(total, partial): adds one item's partial result to the total.
template <typename Partial>
using ReduceCombine = std::function<void(Partial& total, Partial&& partial)>;

/// The total of a reduction, fed the items' partial results as they end: partials
/// that end before the items below them wait, so that combine is called for items
/// 0, 1, 2, ... in order, one call at a time, on the thread that hands in the
/// partial completing the run of items from 0.
template <typename Partial>
class OrderedReduction {
 public:
  OrderedReduction(Partial identity, const ReduceCombine<Partial>& combine)
      : total_(std::move(identity)), combine_(combine) {}

  /// Hands in the partial result of `item`. Safe from any thread; throws what
  /// combine throws.
  void add(std::size_t item, Partial&& partial) {
    const std::lock_guard lock(mutex_);
    const std::size_t offset = item - next_;
    if (offset >= waiting_.size()) waiting_.resize(offset + 1);
    waiting_[offset] = std::move(partial);
    for (; !waiting_.empty() && waiting_.front(); waiting_.pop_front(), ++next_) {
      combine_(total_, std::move(*waiting_.front()));
    }
  }

  /// The total of the items combined so far; call once the loop has ended.
  Partial take() { return std::move(total_); }

 private:
  std::mutex mutex_;
  Partial total_;
  const ReduceCombine<Partial>& combine_;
  std::size_t next_ = 0;  // the first item not combined
  // The partials of items next_, next_ + 1, ... that have ended (the first has not).
  std::deque<std::optional<Partial>> waiting_;
};

/// A loop over items of the kind of parallel_for, as the reduction of the items:
/// each item folded into a copy of `identity` and handed to an OrderedReduction,
/// whose total is the result. parallel_reduce and sequential_reduce are its two
/// kinds.
template <void (*Loop)(std::size_t, const LoopSettings&, const LoopBody&)>
struct ReduceInItemOrder {
  template <typename Partial>
  Partial operator()(std::size_t items, const LoopSettings& settings, const Partial& identity,
                     const std::type_identity_t<ReduceFold<Partial>>& fold,
                     const std::type_identity_t<ReduceCombine<Partial>>& combine) const {
    OrderedReduction<Partial> reduction(identity, combine);
    Loop(items, settings, [&](std::size_t item, int worker) {
      Partial partial = identity;
      fold(partial, item, worker);
      reduction.add(item, std::move(partial));
    });
    return reduction.take();
  }
};

}  // namespace corvex
