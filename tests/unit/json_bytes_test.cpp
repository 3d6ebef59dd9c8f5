// Byte blocks in JSON answers: held as one block, written as numbers.
#include <gtest/gtest.h>

#include <vector>

#include "thelib/base/json.hpp"

TEST(JsonBytes, CompactTextWritesEachByteAsANumber) {
    const std::vector<uint8_t> bytes = {0, 9, 10, 99, 100, 255};
    qm::Json value = {{"b", qm::byte_array(bytes)}, {"list", {qm::byte_array({}), "t\"x"}}, {"n", 1.5}};
    EXPECT_EQ(qm::to_compact(value), R"({"b":[0,9,10,99,100,255],"list":[[],"t\"x"],"n":1.5})");
    EXPECT_EQ(qm::to_compact(qm::byte_array(bytes)), "[0,9,10,99,100,255]");
    // The text reads back as the array a value per byte would have given.
    EXPECT_EQ(qm::Json::parse(qm::to_compact(value))["b"], qm::Json(bytes));
}
