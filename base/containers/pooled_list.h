#pragma once
// PooledList: a first-in first-out list of small nodes kept in a Sequence,
// with its own free list. Used as a work queue; no operation takes a lock.

#include <cstdint>

#include "base/containers/sequence.h"
#include "base/threads/critical_section.h"

struct ListNode {
  union {
    int64_t payload;
    int value;  // the list's users keep a 32-bit value in the low half
  };
  ListNode* next;
};

class PooledList {
 public:
  static const int kBlockSize = 1000;

  PooledList() : nodes(kBlockSize), head(nullptr), tail(nullptr), freeList(nullptr), cursorLast(nullptr), count(0) {}

  PooledList(const PooledList&) = delete;
  PooledList& operator=(const PooledList&) = delete;

  // Links a node (from the free list, else a new slot) at the tail and returns
  // it; the caller writes its value.
  ListNode* append() {
    ListNode* n;
    if (freeList) {
      n = freeList;
      freeList = n->next;
    } else {
      n = nodes.newElement();
    }
    n->payload = 0;
    n->next = nullptr;
    if (tail) {
      tail->next = n;
    } else {
      head = n;
    }
    tail = n;
    ++count;
    return n;
  }
  // append() with the value written.
  ListNode* append(int value) {
    ListNode* n = append();
    n->value = value;
    return n;
  }

  // 0 when empty (out untouched); else takes the head's value into *out,
  // moves the node to the free list and returns 1.
  int popFront(int* out) {
    ListNode* n = head;
    if (!n) return 0;
    if (cursorLast == n) cursorLast = nullptr;  // the walk goes on at the new head
    head = n->next;
    if (!head) tail = nullptr;
    if (out) *out = n->value;
    n->next = freeList;
    freeList = n;
    --count;
    return 1;
  }

  // Restarts the cursor at the head.
  void rewind() { cursorLast = nullptr; }
  // The next entry of the cursor, or null. Entries appended while the cursor
  // walks (also after it reached the end) are visited by the same walk.
  ListNode* nextEntry() {
    ListNode* n = cursorLast ? cursorLast->next : head;
    if (n) cursorLast = n;
    return n;
  }

  // Empties the list, drops the free list and rewinds the node sequence.
  void clear() {
    head = tail = freeList = cursorLast = nullptr;
    count = 0;
    nodes.resetUnlocked();
  }

  int getCount() const { return count; }
  bool isEmpty() const { return count == 0; }
  ListNode* first() const { return head; }
  ListNode* last() const { return tail; }

 private:
  Sequence<ListNode> nodes;
  ListNode* head;
  ListNode* tail;
  ListNode* freeList;
  ListNode* cursorLast;  // last entry the cursor returned; null: before the head
  int count;
  CriticalSection lock;  // kept with the list for its owners; never entered here
};
