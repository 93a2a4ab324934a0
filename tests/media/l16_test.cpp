/*
 * Checks that the L16 converters read big-endian byte pairs into host samples and write them back,
 * returning how many samples fit in the shorter of the two spans.
 */
#include "media/l16.h"

#include <gtest/gtest.h>

#include <array>

namespace velo::l16 {
namespace {

TEST(L16, NetworkOrderToHostAndBack) {
  // Big-endian pairs; the odd trailing byte is no sample.
  const std::array<uint8_t, 9> wire = {0x12, 0x34, 0xFF, 0xFE, 0x80, 0x00, 0x7F, 0xFF, 0xAB};
  std::array<int16_t, 8> pcm{};
  // Nine bytes give four whole pairs, fewer than the eight slots.
  ASSERT_EQ(ToHost(wire, pcm), 4u);
  EXPECT_EQ(pcm[0], 0x1234);
  EXPECT_EQ(pcm[1], -2);
  EXPECT_EQ(pcm[2], -32768);
  EXPECT_EQ(pcm[3], 32767);

  std::array<uint8_t, 8> again{};
  ASSERT_EQ(ToNetwork(std::span<const int16_t>(pcm.data(), 4), again), 4u);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), wire.begin()));

  std::array<int16_t, 1> small{};
  // One slot of room limits the count to 1.
  EXPECT_EQ(ToHost(wire, small), 1u);
}

}  // namespace
}  // namespace velo::l16
