// Arrays of doubles on the system's large (2 MiB) pages where it offers them: the
// buffers that the transforms sweep in strides and scrambled orders, which on small
// pages would miss the processor's address cache page after page.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace corvex {

/// An uninitialised array of doubles, aligned to 2 MiB and advised onto large pages
/// (Linux; elsewhere plain aligned memory). Grows on demand, never shrinks.
class PageBuffer {
 public:
  /// The first `count` doubles, reallocated (contents lost) when there are fewer.
  /// Args: the count. Returns: the array. Throws std::bad_alloc.
  double* reserve(std::size_t count);

  double* data() const { return values_.get(); }

 private:
  struct Free {
    void operator()(double* values) const { std::free(values); }
  };
  std::unique_ptr<double, Free> values_;
  std::size_t count_ = 0;
};

}  // namespace corvex
