#include "base/containers/sequence.h"
#include "base/containers/pool_allocator.h"
#include "base/containers/pooled_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

TEST(Sequence, BlockBoundaryAndMemUsage) {
  Sequence<int> s(1000);
  const uint64_t perBlock = 1000 * sizeof(int) + sizeof(_SequenceBlock<int>);
  int* firstSlot = s.newElement();
  for (int i = 1; i < 1000; ++i) *s.newElement() = i;
  *firstSlot = 0;
  EXPECT_EQ(s.getMemUsage(), perBlock);
  EXPECT_EQ(s.getFirstBlock()->next, nullptr);
  int* e1000 = s.newElement();  // the 1001st element
  *e1000 = 1000;
  ASSERT_NE(s.getFirstBlock()->next, nullptr);
  EXPECT_EQ(s.getFirstBlock()->next->prev, s.getFirstBlock());
  EXPECT_EQ(s.getMemUsage(), 2 * perBlock);
  EXPECT_EQ(s.getCount(), 1001);

  EXPECT_EQ(s[999], &s.getFirstBlock()->elements[999]);
  EXPECT_EQ(s[1000], e1000);
  EXPECT_EQ(s[1001], nullptr);  // i == count
  EXPECT_EQ(s[-1], nullptr);
  EXPECT_EQ(s[0], firstSlot);
  for (int i = 0; i < 1001; ++i) ASSERT_EQ(*s[i], i);
}

TEST(Sequence, ResetReusesBlocks) {
  Sequence<int> s(1000);
  std::vector<int*> addrs;
  for (int i = 0; i < 3000; ++i) addrs.push_back(s.newElement());
  uint64_t mem = s.getMemUsage();
  s.reset();
  EXPECT_EQ(s.getCount(), 0);
  EXPECT_EQ(s.getMemUsage(), mem);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(s.newElement(), addrs[i]);
  EXPECT_EQ(s.getMemUsage(), mem);
  s.newElement();  // the 3001st after the reset: a fourth block
  EXPECT_GT(s.getMemUsage(), mem);
}

TEST(Sequence, IterationAfterResetSeesOnlyNewElements) {
  Sequence<int> s(4);
  for (int i = 0; i < 10; ++i) *s.newElement() = i;
  s.reset();
  for (int i = 0; i < 5; ++i) *s.newElement() = 100 + i;
  s.begin();
  std::vector<int> seen;
  while (int* p = s.next()) seen.push_back(*p);
  EXPECT_EQ(seen, (std::vector<int>{100, 101, 102, 103, 104}));
  Sequence<int>::Iterator it;
  s.begin(it);
  int n = 0;
  while (it.next()) ++n;
  EXPECT_EQ(n, 5);

  Sequence<int> empty(4);
  empty.begin();
  EXPECT_EQ(empty.next(), nullptr);
}

TEST(Sequence, FreeAllKeepsTheBlockSize) {
  Sequence<int> s(7);
  for (int i = 0; i < 20; ++i) s.newElement();
  s.freeAll(true);
  EXPECT_EQ(s.getCount(), 0);
  EXPECT_EQ(s.getMemUsage(), 0u);
  EXPECT_EQ(s.getFirstBlock(), nullptr);
  EXPECT_EQ(s.getBlockSize(), 7);
  s.newElement();
  EXPECT_EQ(s.getFirstBlock()->capacity, 7);
}

int g_live = 0;
std::vector<int>* g_destroyOrder = nullptr;
struct Counter {
  Counter() : id(g_live++) {}
  ~Counter() {
    if (g_destroyOrder) g_destroyOrder->push_back(id);
  }
  int id;
};

TEST(Sequence, ClassElementsConstructedPerBlockDestroyedLastToFirst) {
  g_live = 0;
  std::vector<int> order;
  g_destroyOrder = &order;
  {
    Sequence<Counter> s(3);
    s.newElement();
    EXPECT_EQ(g_live, 3);  // the whole block
    s.newElement();
    s.newElement();
    s.newElement();
    EXPECT_EQ(g_live, 6);
  }
  g_destroyOrder = nullptr;
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0, 5, 4, 3}));
}

int g_failAfter = -1;
bool failHook(size_t) { return g_failAfter >= 0 && g_failAfter-- == 0; }

TEST(Sequence, AllocationFailureThrowsAndLeavesTheSequenceIntact) {
  Sequence<int> s(10);
  for (int i = 0; i < 10; ++i) *s.newElement() = i;
  uint64_t mem = s.getMemUsage();
  g_failAfter = 0;
  g_sequenceBlockFailHook = failHook;
  bool thrown = false;
  try {
    s.newElement();
  } catch (const ZUtils::ExceptionMsg& e) {
    thrown = true;
    EXPECT_STREQ(e.getMessage(), "[_SequenceBlock] Could not allocate memory");
  }
  g_sequenceBlockFailHook = nullptr;
  EXPECT_TRUE(thrown);
  EXPECT_EQ(s.getCount(), 10);
  EXPECT_EQ(s.getMemUsage(), mem);
  EXPECT_EQ(s.getFirstBlock()->next, nullptr);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(*s[i], i);
  *s.newElement() = 10;  // works again once memory is there
  EXPECT_EQ(*s[10], 10);
}

TEST(Sequence, FillSetsMinusOne) {
  int v[4] = {1, 2, 3, 4};
  Sequence<int>::fill(v, 3);
  EXPECT_EQ(v[0], -1);
  EXPECT_EQ(v[2], -1);
  EXPECT_EQ(v[3], 4);
}

struct PoolNode {
  void* link;
  int payload;
};

TEST(PoolAllocator, ReleasedNodesComeBackLastInFirstOut) {
  PoolAllocator<PoolNode> pool;
  PoolNode* a = pool.alloc();
  PoolNode* b = pool.alloc();
  PoolNode* c = pool.alloc();
  EXPECT_EQ(pool.allocated, 3);
  a->payload = 11;
  pool.release(a);
  pool.release(b);
  pool.release(c);
  EXPECT_EQ(pool.freeCount, 3);
  EXPECT_EQ(pool.inUse(), 0);
  EXPECT_EQ(pool.alloc(), c);
  EXPECT_EQ(pool.alloc(), b);
  PoolNode* again = pool.alloc();
  EXPECT_EQ(again, a);
  EXPECT_EQ(again->link, nullptr);  // first word cleared
  EXPECT_EQ(again->payload, 11);    // the rest left as it was
  PoolNode* fresh = pool.alloc();
  EXPECT_NE(fresh, a);
  EXPECT_EQ(pool.allocated, 4);
  EXPECT_EQ(pool.freeCount, 0);
  pool.freeAll();
  EXPECT_EQ(pool.allocated, 0);
  EXPECT_EQ(pool.getMemUsage(), 0u);
}

TEST(PoolAllocator, ManyNodesStayDistinct) {
  PoolAllocator<PoolNode> pool;
  std::set<PoolNode*> seen;
  for (int i = 0; i < 2500; ++i) ASSERT_TRUE(seen.insert(pool.alloc()).second);
  EXPECT_EQ(pool.allocated, 2500);
}

TEST(PooledList, FifoWithReuse) {
  PooledList l;
  int out = 77;
  EXPECT_EQ(l.popFront(&out), 0);
  EXPECT_EQ(out, 77);

  ListNode* n = l.append(5);
  EXPECT_EQ(l.popFront(&out), 1);
  EXPECT_EQ(out, 5);
  EXPECT_EQ(l.first(), nullptr);
  EXPECT_EQ(l.last(), nullptr);
  EXPECT_EQ(l.append(6), n);  // the popped node is reused

  for (int i = 7; i < 2010; ++i) l.append(i);
  EXPECT_EQ(l.getCount(), 2004);
  for (int i = 6; i < 2010; ++i) {
    ASSERT_EQ(l.popFront(&out), 1);
    ASSERT_EQ(out, i);
  }
  EXPECT_TRUE(l.isEmpty());
}

TEST(PooledList, ClearDropsTheFreeList) {
  PooledList l;
  ListNode* first = l.append(1);
  l.append(2);
  ListNode* third = l.append(3);
  int out;
  l.popFront(&out);  // first goes to the free list
  l.clear();
  EXPECT_EQ(l.getCount(), 0);
  EXPECT_EQ(l.append(9), first);  // from the start of the node sequence again
  l.append(10);
  EXPECT_EQ(l.append(11), third);
}

TEST(PooledList, CursorSeesEntriesAppendedDuringTheWalk) {
  PooledList l;
  l.append(1);
  l.append(2);
  l.rewind();
  std::vector<int> seen;
  while (ListNode* n = l.nextEntry()) {
    seen.push_back(n->value);
    if (n->value < 4) l.append(n->value + 2);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
  l.append(6);  // after the walk ended
  ListNode* n = l.nextEntry();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->value, 6);
}

}  // namespace
