// A state vector or density matrix as it arrives from Python for the phase-space
// measures: a one- or two-dimensional complex array.
#pragma once

#include <string>
#include <vector>

#include "module/conversions.hpp"

namespace corvex::module {

/// A complex128 array of any dimension (implicit conversion from other numeric dtypes).
using AnyComplexArray = nb::ndarray<const std::complex<double>>;

/// The entries of a one-dimensional array (a state) or of a square two-dimensional
/// one (a density matrix, copied row-major), honouring strides.
/// Args: the array and the name used in messages.
/// Returns: (entries, whether it is a matrix).
/// Throws std::invalid_argument for another dimension, a non-square matrix, memory
/// outside the host, or a non-finite entry.
std::pair<std::vector<Complex>, bool> phase_space_entries(const AnyComplexArray& array, const std::string& name);

}  // namespace corvex::module
