// A stabilizer state in the result of a search that ranks them (the closest states,
// the largest expectations): the value it is ranked by and its canonical parameters.
#pragma once

#include "core/exhaustive/canonical_states.hpp"

namespace corvex {

/// One state of a ranked result: the value the search ranks it by (an overlap
/// |<s|target>|^2, an expectation tr(W sigma)) and its canonical parameters.
struct RankedState {
  double value = 0.0;
  CanonicalStateId id;
};

}  // namespace corvex
