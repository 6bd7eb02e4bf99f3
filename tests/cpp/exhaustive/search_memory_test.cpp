// Tests of the memory check made before an exhaustive search.
#include "core/exhaustive/search_memory.hpp"
#include "core/runtime/memory_probe.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvex {
namespace {

TEST(SearchMemory, ComparesWhatASearchNeedsWithWhatTheMachineHas) {
  const std::uint64_t available = available_memory_bytes();
  EXPECT_GT(available, 0u);
  // The buffers grow with the dimension: a qubit, p^n amplitudes in each of a few arrays.
  EXPECT_LT(search_bytes(4, 2, 2), search_bytes(8, 2, 2));
  EXPECT_GE(search_bytes(8, 2, 2), 2u * 8 * 256 * 16);
  EXPECT_NO_THROW(require_search_memory(8, 2, 2, 0));
  // Far beyond any machine, so the refusal does not hang on how much memory other
  // processes free between the two reads of the probe.
  const std::uint64_t beyond_any_machine = UINT64_MAX / 2;
  try {
    require_search_memory(8, 2, 2, beyond_any_machine);
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("the search needs about "), std::string::npos) << message;
    EXPECT_NE(message.find(" bytes ("), std::string::npos) << message;
    EXPECT_NE(message.find("available"), std::string::npos) << message;
  }
  // 2147483647 is a prime: one qudit of that dimension needs more than any machine has.
  EXPECT_THROW(require_search_memory(1, 2147483647, 2, 0), std::invalid_argument);
}

}  // namespace
}  // namespace corvex
