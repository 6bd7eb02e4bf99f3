#include "core/stabilizer_parameters.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace corvex {
namespace {

TEST(StatesPerDimension, LargestQubitCountThatFitsAndFirstThatDoesNot) {
  // N_8 for qubits is 2^(8 + 28) * 4^8 = 2^52; N_9 alone is 2^63, one past the
  // limit, and all k together make 41937507919992455680 for n = 9.
  EXPECT_EQ(states_per_dimension(8, 2).back(), std::int64_t{1} << 52);
  try {
    states_per_dimension(9, 2);
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("64-bit"), std::string::npos) << message;
    EXPECT_NE(message.find("about 4.19375e+19 states"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace corvex
