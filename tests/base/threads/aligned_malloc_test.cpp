// 128-byte aligned blocks of the worker records.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "base/threads/aligned_malloc.h"

namespace {

TEST(AlignedMalloc, AlignmentAndOffsetFromTheStoredStart) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{128}, size_t{1000}, size_t{100000}}) {
    for (int round = 0; round < 16; ++round) {  // several blocks: several start offsets
      void* p = alignedMalloc(size);
      ASSERT_NE(p, nullptr) << size;
      uintptr_t a = reinterpret_cast<uintptr_t>(p);
      EXPECT_EQ(a % 128, 0u) << size;
      void* start;
      std::memcpy(&start, static_cast<char*>(p) - sizeof(void*), sizeof(void*));
      uintptr_t s = reinterpret_cast<uintptr_t>(start);
      EXPECT_GE(a - s, 8u) << size;
      EXPECT_LE(a - s, 135u) << size;
      // The whole requested size is usable (ASan checks the bounds).
      std::memset(p, 0xAB, size);
      alignedFree(p);
    }
  }
}

TEST(AlignedMalloc, NullAndImpossibleSizes) {
  alignedFree(nullptr);
  EXPECT_EQ(alignedMalloc(SIZE_MAX - 100), nullptr);
}

}  // namespace
