// The magic area: measures of non-stabilizerness beyond the fidelity and extent.
// Robustness of magic: the exhaustive pricing of its column generation.
#pragma once

#include "core/magic/robustness_pricing.hpp"
