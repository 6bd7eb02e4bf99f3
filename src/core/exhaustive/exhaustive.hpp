// The exhaustive area: the searches over every stabilizer state (largest fidelity,
// closest states, largest expectations, slices of the first two) and the
// enumeration they share.
#pragma once

#include "core/exhaustive/canonical_states.hpp"
#include "core/exhaustive/closest_states.hpp"
#include "core/exhaustive/fidelity_search.hpp"
#include "core/exhaustive/first_bounds.hpp"
#include "core/exhaustive/fold_search.hpp"
#include "core/exhaustive/fold_search_pool.hpp"
#include "core/exhaustive/reference_search.hpp"
#include "core/exhaustive/robustness_pricing.hpp"
#include "core/exhaustive/search_driver.hpp"
#include "core/exhaustive/search_memory.hpp"
#include "core/exhaustive/search_slice.hpp"
#include "core/exhaustive/stabilizer_parameters.hpp"
#include "core/exhaustive/work_plan.hpp"
