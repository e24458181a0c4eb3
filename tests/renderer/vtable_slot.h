#pragma once
// The virtual-table slot a pointer to a virtual member function names (the
// Itanium C++ ABI stores 1 + the slot's byte offset). A class's destructor
// takes two slots, so an operation's slot equals its place in the order that
// counts the deleting destructor as 1, from the second operation on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

template <class Pmf>
long vtableSlot(Pmf pmf) {
  static_assert(sizeof(Pmf) == 2 * sizeof(uintptr_t), "Itanium member function pointer");
  uintptr_t words[2];
  std::memcpy(words, &pmf, sizeof words);
  if ((words[0] & 1u) == 0) return -1;  // not virtual
  return static_cast<long>((words[0] - 1) / sizeof(void*));
}

// An operation's slot beside the one it must have: a table of them states a
// class's order, checked by expectSlots.
struct Slot {
  const char* name;
  long slot;
  long expected;
};
#define SLOT(pmf, expected) \
  Slot { #pmf, vtableSlot(pmf), expected }

inline void expectSlots(const std::vector<Slot>& slots) {
  for (const Slot& s : slots) EXPECT_EQ(s.slot, s.expected) << s.name;
}
