// Arrays of doubles on large pages.
#include "core/transforms/page_buffer.hpp"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace corvex {

double* PageBuffer::reserve(std::size_t count) {
  if (count <= count_) return values_.get();
  constexpr std::size_t page = std::size_t{1} << 21;
  const std::size_t bytes = (count * sizeof(double) + page - 1) / page * page;
  values_.reset(static_cast<double*>(std::aligned_alloc(page, bytes)));
  if (!values_) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Advice only: without large pages the memory is the same, on small ones.
  madvise(values_.get(), bytes, MADV_HUGEPAGE);
#endif
  count_ = count;
  return values_.get();
}

}  // namespace corvex
