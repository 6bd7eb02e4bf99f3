// The registration hooks of the magic area's entries, which register_magic calls.
#pragma once

#include "module/conversions.hpp"

namespace corvex::module {

/// Registers stabilizer_renyi_entropies and weyl_distribution_row.
void register_stabilizer_renyi_entropies(nb::module_& m);

/// Registers wigner_function and mana.
void register_wigner_function(nb::module_& m);

/// Registers sampled_stabilizer_renyi_entropy, draw_weyl_operators, stabilizer_nullity
/// and largest_weyl_expectation.
void register_weyl_sampling(nb::module_& m);
/// Registers the slices of the exact measures: stabilizer_renyi_row_count,
/// stabilizer_renyi_row_sums, stabilizer_renyi_from_totals, mana_row_sums, mana_from_total.
void register_magic_slices(nb::module_& m);

}  // namespace corvex::module
