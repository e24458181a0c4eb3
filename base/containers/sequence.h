#pragma once
// Sequence<T>: a chain of fixed-size blocks from which elements are handed out
// one at a time. Elements never move (they may be linked by raw pointers);
// memory is added a block at a time and given back only all at once. reset()
// rewinds the sequence and keeps its blocks for reuse.
//
// Element types that are not trivial have every slot of a block constructed
// when the block is made and destroyed (last to first) when it is freed;
// trivial types are left as allocated.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/exception_msg.h"
#include "base/threads/critical_section.h"

// Test hook: when set and it returns true, the next block allocation fails as
// if the system were out of memory. Process-wide; null in production.
inline bool (*g_sequenceBlockFailHook)(size_t bytes) = nullptr;

template <class T>
class _SequenceBlock {
 public:
  // Throws ZUtils::ExceptionMsg "[_SequenceBlock] Could not allocate memory"
  // when the slots cannot be allocated.
  explicit _SequenceBlock(int n) : next(nullptr), prev(nullptr), used(0), capacity(n), elements(nullptr) {
    size_t bytes = sizeof(T) * static_cast<size_t>(n > 0 ? n : 1);
    if (g_sequenceBlockFailHook && g_sequenceBlockFailHook(bytes)) fail();
    if constexpr (std::is_trivial<T>::value) {
      elements = static_cast<T*>(::operator new(bytes, std::nothrow));
    } else {
      elements = new (std::nothrow) T[static_cast<size_t>(n > 0 ? n : 1)];
    }
    if (!elements) fail();
  }
  ~_SequenceBlock() {
    if constexpr (std::is_trivial<T>::value) {
      ::operator delete(static_cast<void*>(elements));
    } else {
      delete[] elements;
    }
    elements = nullptr;
  }
  _SequenceBlock(const _SequenceBlock&) = delete;
  _SequenceBlock& operator=(const _SequenceBlock&) = delete;

  _SequenceBlock* next;
  _SequenceBlock* prev;
  int used;
  int capacity;
  T* elements;

 private:
  [[noreturn]] static void fail() { throw ZUtils::ExceptionMsg("[_SequenceBlock] Could not allocate memory"); }
};

template <class T>
class Sequence {
 public:
  typedef _SequenceBlock<T> Block;

  // A position in the sequence: {block, slot index}.
  struct Iterator {
    Block* block;
    int index;
    // The element at the cursor, then advances; null at the end. Slots of
    // blocks emptied by reset() are skipped.
    T* next() {
      if (!block) return nullptr;
      while (index >= block->used) {
        block = block->next;
        index = 0;
        if (!block) return nullptr;
      }
      return &block->elements[index++];
    }
  };

  static const int kDefaultBlockSize = 1000;

  explicit Sequence(int blockSize = kDefaultBlockSize) : lock(CriticalSection::kDefaultSpin) { init(blockSize); }
  ~Sequence() { freeAll(false); }

  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  // Only on a new (empty) sequence.
  void init(int size) {
    first = current = nullptr;
    iter.block = nullptr;
    iter.index = 0;
    count = 0;
    blockSize = size > 0 ? size : 1;
    memUsage = 0;
  }

  // A fresh slot (not cleared). Throws ZUtils::ExceptionMsg when a new block
  // cannot be allocated; the sequence is then unchanged.
  T* newElement() {
    Block* last = nullptr;
    for (Block* b = current; b; b = b->next) {
      if (b->used < b->capacity) {
        current = b;
        return take(b);
      }
      last = b;
    }
    if (!last) last = lastBlock();
    Block* b = new (std::nothrow) Block(blockSize);  // the block throws on slot failure
    if (!b) throw ZUtils::ExceptionMsg("[_SequenceBlock] Could not allocate memory");
    b->prev = last;
    if (last) {
      last->next = b;
    } else {
      first = b;
    }
    current = b;
    memUsage += static_cast<uint64_t>(b->capacity) * sizeof(T) + sizeof(Block);
    return take(b);
  }

  // The i-th handed-out element, or null when i is not below the total.
  T* operator[](int i) const {
    if (i < 0) return nullptr;
    int base = 0;
    for (Block* b = first; b; b = b->next) {
      if (i < base + b->used) return &b->elements[i - base];
      base += b->used;
    }
    return nullptr;
  }

  // Member cursor.
  void begin() {
    iter.block = first;
    iter.index = 0;
  }
  T* next() { return iter.next(); }
  // External cursor.
  void begin(Iterator& it) const {
    it.block = first;
    it.index = 0;
  }

  // Empties every block and keeps them all (memUsage unchanged).
  void reset() {
    lock.spinEnter();
    resetUnlocked();
    lock.leave();
  }
  // The same without the lock (for owners that serialise themselves).
  void resetUnlocked() {
    for (Block* b = first; b; b = b->next) b->used = 0;
    current = first;
    count = 0;
    iter.block = first;
    iter.index = 0;
  }

  // Frees every block; blockSize stays. With takeLock, runs under the lock.
  void freeAll(bool takeLock = false) {
    if (takeLock) lock.spinEnter();
    for (Block* b = first; b;) {
      Block* n = b->next;
      delete b;
      b = n;
    }
    first = current = nullptr;
    iter.block = nullptr;
    iter.index = 0;
    count = 0;
    memUsage = 0;
    if (takeLock) lock.leave();
  }

  uint64_t getMemUsage() {
    lock.spinEnter();
    uint64_t m = memUsage;
    lock.leave();
    return m;
  }

  int getCount() const { return count; }
  int getBlockSize() const { return blockSize; }
  Block* getFirstBlock() const { return first; }

  // Sets n ints at p to -1.
  static void fill(int* p, int n) {
    if (p && n > 0) std::memset(p, 0xFF, sizeof(int) * static_cast<size_t>(n));
  }

 private:
  T* take(Block* b) {
    ++count;
    return &b->elements[b->used++];
  }
  Block* lastBlock() const {
    Block* b = first;
    while (b && b->next) b = b->next;
    return b;
  }

  Block* first;
  Block* current;
  Iterator iter;
  int count;
  int blockSize;
  uint64_t memUsage;
  CriticalSection lock;
};
