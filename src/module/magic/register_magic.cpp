// The magic area's entries: one hook for module.cpp, one line per entry source here.
#include "module/magic/magic_entries.hpp"

namespace corvex::module {

void register_magic(nb::module_& m) {
  register_stabilizer_renyi_entropies(m);
  register_wigner_function(m);
  register_weyl_sampling(m);
  register_magic_slices(m);
}

}  // namespace corvex::module
