// The key of a request is what the reading process and the server both
// know an answer by: the server sends the keys of the answers it read ahead
// and the reading process looks its own requests up by them, so a layout
// that changed on one side only would lose every answer sent along.
#include "abc/core_hdf5/wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace wire = zabc::AbcCoreHDF5::wire;

TEST(WireTest, ARequestKeyHoldsArchiveOpIndexAndStepsInThatOrder)
{
    const uint32_t steps[4] = {wire::kProperties, 0, wire::kSimple, 70000};
    const uint64_t index = (uint64_t(1) << 40) + 3;
    const std::string k = wire::requestKey(7, wire::kKey, index, steps, 2);
    // The layout itself, byte for byte, as a request names its parts.
    std::string expected(16 + sizeof steps, '\0');
    const uint32_t archive = 7, op = wire::kKey;
    std::memcpy(&expected[0], &archive, 4);
    std::memcpy(&expected[4], &op, 4);
    std::memcpy(&expected[8], &index, 8);
    std::memcpy(&expected[16], steps, sizeof steps);
    EXPECT_EQ(k, expected);
    // And read back as the server reads the keys it sends along.
    const wire::KeyParts p = wire::keyParts(k);
    EXPECT_EQ(p.archive, 7u);
    EXPECT_EQ(p.op, uint32_t(wire::kKey));
    EXPECT_EQ(p.index, index);
    ASSERT_EQ(p.steps, 2u);
    EXPECT_EQ(std::memcmp(p.path, steps, sizeof steps), 0);
    // The top object's key has no steps; a key made into a string that
    // held a longer one is the same as one made afresh.
    std::string reused = k;
    wire::requestKey(reused, 1, wire::kObject, 0, nullptr, 0);
    EXPECT_EQ(reused, wire::requestKey(1, wire::kObject, 0, nullptr, 0));
    EXPECT_EQ(reused.size(), wire::kKeyHead);
    EXPECT_EQ(wire::keyParts(reused).steps, 0u);
}
