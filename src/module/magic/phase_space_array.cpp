// A state vector or density matrix as it arrives from Python.
#include "module/magic/phase_space_array.hpp"

#include <cstring>
#include <stdexcept>

namespace corvex::module {

std::pair<std::vector<Complex>, bool> phase_space_entries(const AnyComplexArray& array, const std::string& name) {
  // Comes first because the copy below reads the memory directly, which works for host memory
  // alone.
  if (array.device_type() != nb::device::cpu::value) {
    throw std::invalid_argument("arrays must be in host (CPU) memory.");
  }
  const std::size_t dimensions = array.ndim();
  if (dimensions != 1 && dimensions != 2) {
    throw std::invalid_argument(name + " must be a state vector (one dimension) or a density matrix (two), not an "
                                "array of " + std::to_string(dimensions) + " dimensions.");
  }
  const bool matrix = dimensions == 2;
  const std::size_t rows = array.shape(0);
  // A state is treated as a matrix with one column, so one copy loop serves both shapes.
  const std::size_t columns = matrix ? array.shape(1) : 1;
  if (matrix && rows != columns) {
    throw std::invalid_argument(name + " must be a square matrix, got " + std::to_string(rows) + " x " +
                                std::to_string(columns) + ".");
  }
  // data_handle leaves out the array's byte offset, so it is added here. The pointer is to bytes
  // because the strides below are in bytes.
  const auto* bytes = static_cast<const unsigned char*>(array.data_handle()) + array.byte_offset();
  const auto item = static_cast<std::ptrdiff_t>(sizeof(Complex));
  // nanobind counts strides in elements, hence the factor. They are signed, as a reversed view has
  // a negative one. For a transposed 3 x 3 matrix the strides are 16 and 48 bytes: entry (1, 2) is
  // read at 16 + 96 = 112 and stored at index 5.
  const std::ptrdiff_t row_stride = static_cast<std::ptrdiff_t>(array.stride(0)) * item;
  const std::ptrdiff_t column_stride = matrix ? static_cast<std::ptrdiff_t>(array.stride(1)) * item : 0;
  std::vector<Complex> entries(rows * columns);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < columns; ++j) {
      // Byte copies: the array may be misaligned.
      std::memcpy(&entries[i * columns + j],
                  bytes + static_cast<std::ptrdiff_t>(i) * row_stride + static_cast<std::ptrdiff_t>(j) * column_stride,
                  sizeof(Complex));
    }
  }
  // Checks the aligned, contiguous copy, not the caller's array.
  require_finite_amplitudes(entries, name);
  return {std::move(entries), matrix};
}

}  // namespace corvex::module
