// The transforms area: the Walsh-Hadamard transform and the Fourier transform over
// Z_p^n, which the searches and the magic measures share.
#pragma once

#include "core/transforms/kernel_inline.hpp"
#include "core/transforms/qudit_fourier.hpp"
#include "core/transforms/walsh_hadamard.hpp"
