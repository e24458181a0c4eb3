#pragma once
// HashMap<K,V>: the base library's chained hash map.
//
// - Nodes come from a PoolAllocator (blocks of 1000); they never move, so a
//   node's value stays at the same address while it is in the map.
// - The bucket array is a Table whose size is always one of hashPrimes.
//   Before every insert (also one that finds its key present) and after every
//   removal the load (count * 100 / buckets, truncated) is checked: above 75
//   the map moves one prime up, below 20 one prime down (never below 13).
// - Every key kind is hashed with lookup3 hashlittle (initial value 0).
// - New nodes go to the head of their chain; iteration runs bucket by bucket
//   from index 0, each chain from its head.
//
// Key kinds (the third template argument chooses how keys are kept):
//   HashMap<int, V>                         int key in the node
//   HashMap<Digest, V>                      16-byte digest in the node
//   HashMap<const char*, V>                 owned copy of the key text
//   HashMap<const char*, V, BorrowedStringKey>  key text owned by the value
//   HashMap<const char*, V, DerivedStringKey>   no stored key: a KeyWriter
//       writes each node's key from its value into scratch buffers that the
//       map grows as needed, so keys of any length work.
// No operation takes a lock: each map is used by one thread at a time.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/containers/lookup3.h"
#include "base/containers/pool_allocator.h"
#include "base/containers/table.h"

// The bucket counts, in order. Every map starts with the first.
constexpr int kHashPrimeCount = 27;
inline constexpr int hashPrimes[kHashPrimeCount] = {
    13,      29,      59,       127,      257,      521,       1049,      2099,      4201,
    8419,    16843,   33703,    67409,    134837,   269683,    539389,    1078787,   2157587,
    4315183, 8630387, 17260781, 34521589, 69043189, 138086407, 276172823, 552345671, 1104691373};

// h % d for 32-bit h and d, with m = hashModMultiplier(d): a multiply in
// place of a division on every lookup (exact for all 32-bit values).
inline uint64_t hashModMultiplier(uint32_t d) { return UINT64_MAX / d + 1; }
inline uint32_t hashBucketIndex(uint32_t h, uint32_t d, uint64_t m) {
  uint64_t low = m * h;
  return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * d) >> 64);
}

// A 16-byte digest key; both words are compared.
struct Digest {
  uint64_t words[2];
};
inline bool operator==(const Digest& a, const Digest& b) {
  return a.words[0] == b.words[0] && a.words[1] == b.words[1];
}

// ---------------------------------------------------------------------------
// Key policies: Stored is what a node holds, Lookup what callers pass.

template <class K>
struct HashKeyTraits;

template <>
struct HashKeyTraits<int> {
  typedef int Stored;
  typedef int Lookup;
  static const bool kDerived = false;
  static uint32_t hash(int k) { return hashInt(k); }
  static bool equal(int stored, int k) { return stored == k; }
  static int store(int k) { return k; }
  static void drop(int&) {}
};

template <>
struct HashKeyTraits<Digest> {
  typedef Digest Stored;
  typedef const Digest& Lookup;
  static const bool kDerived = false;
  static uint32_t hash(const Digest& k) {
    unsigned char bytes[16];
    for (int w = 0; w < 2; ++w) {
      for (int i = 0; i < 8; ++i) bytes[w * 8 + i] = static_cast<unsigned char>(k.words[w] >> (8 * i));
    }
    return lookup3::hashlittle(bytes, 16, 0);
  }
  static bool equal(const Digest& stored, const Digest& k) { return stored == k; }
  static Digest store(const Digest& k) { return k; }
  static void drop(Digest&) {}
};

// Hash and equality of NUL-terminated key texts, however they are kept.
struct CStringKeyCompare {
  static uint32_t hash(const char* k) { return hashCString(k); }
  static bool equal(const char* stored, const char* k) {
    if (!stored || !k) return stored == k;
    return std::strcmp(stored, k) == 0;
  }
};

// The map keeps its own copy of each key text.
struct OwnedStringKey : CStringKeyCompare {
  typedef char* Stored;
  typedef const char* Lookup;
  static const bool kDerived = false;
  static char* store(const char* k) {
    if (!k) return nullptr;
    size_t n = std::strlen(k) + 1;
    char* copy = new char[n];
    std::memcpy(copy, k, n);
    return copy;
  }
  static void drop(char*& k) {
    delete[] k;
    k = nullptr;
  }
};

template <>
struct HashKeyTraits<const char*> : OwnedStringKey {};

// The key text belongs to the value and must live as long as the node.
struct BorrowedStringKey : CStringKeyCompare {
  typedef const char* Stored;
  typedef const char* Lookup;
  static const bool kDerived = false;
  static const char* store(const char* k) { return k; }
  static void drop(const char*&) {}
};

// No key is stored; the map's KeyWriter derives it from the value.
struct DerivedStringKey {
  typedef const char* Stored;
  typedef const char* Lookup;
  static const bool kDerived = true;
  static void drop(const char*&) {}
};

// ---------------------------------------------------------------------------

template <class K, class V, class Traits = HashKeyTraits<K>>
class HashMap {
 public:
  typedef typename Traits::Stored StoredKey;
  typedef typename Traits::Lookup LookupKey;

  // The key comes first: the pool links free nodes through the first word.
  // The key's 32-bit hash is kept beside the value (in what is otherwise
  // padding for 4-byte values): chain walks compare it before the keys, and
  // a rehash moves nodes without reading their keys again.
  struct Node {
    union {
      StoredKey key;
      void* poolLink;
    };
    V value;
    uint32_t hash;
    Node* next;
  };

  // Derived-key maps: writes the key of *value into buffer (at most size - 1
  // characters and a NUL) and returns the length of the whole key, like
  // snprintf. A result of size or more makes the map grow its buffers and
  // call again, so keys are never cut.
  typedef int (*KeyWriter)(const V* value, char* buffer, int size);

  static const int kInitialScratch = 1024;

  class Iterator {
   public:
    Iterator() : map_(nullptr), bucket_(0), node_(nullptr) {}
    Iterator(HashMap* map, int bucket, Node* node) : map_(map), bucket_(bucket), node_(node) {}

    // Next node in bucket order; an end iterator stays the end iterator.
    Iterator& operator++() {
      if (!node_) return *this;
      node_ = node_->next;
      if (!node_) {
        int n = map_->buckets_.count;
        int b = bucket_ + 1;
        while (b < n && !map_->buckets_[b]) ++b;
        bucket_ = b;
        node_ = b < n ? map_->buckets_[b] : nullptr;
      }
      return *this;
    }
    // Two iterators without a node are equal whatever their maps.
    bool operator==(const Iterator& o) const {
      if (!node_ && !o.node_) return true;
      return bucket_ == o.bucket_ && node_ == o.node_;
    }
    bool operator!=(const Iterator& o) const { return !(*this == o); }

    V* value() const { return &node_->value; }
    const StoredKey& key() const { return node_->key; }
    Node* node() const { return node_; }
    int bucket() const { return bucket_; }

   private:
    HashMap* map_;
    int bucket_;
    Node* node_;
  };

  HashMap() : buckets_(1000) { initCommon(nullptr); }
  explicit HashMap(KeyWriter writer) : buckets_(1000) { initCommon(writer); }
  ~HashMap() {
    clear();
    freeAuxArrays();
    buckets_.freeMem();
  }

  HashMap(const HashMap&) = delete;
  HashMap& operator=(const HashMap&) = delete;

  // Empty map with 13 buckets (nodes still in chains are returned first).
  void initBuckets() {
    if (count_ > 0 && buckets_.count > 0) clear();
    count_ = 0;
    buckets_.resize(hashPrimes[0], 1);
    for (int i = 0; i < hashPrimes[0]; ++i) buckets_[i] = nullptr;
    primeIndex_ = 0;
    modMul_ = hashModMultiplier(static_cast<uint32_t>(hashPrimes[0]));
  }

  // Find-or-insert: the node with an equal key (its value left as it was), or
  // a new node with key and value. Throws ZUtils::ExceptionMsg when the pool
  // cannot get a block.
  Iterator insert(LookupKey key, const V& value) {
    static_assert(!Traits::kDerived, "derived-key maps insert by value");
    if (buckets_.count == 0) initBuckets();
    checkLoad();
    uint32_t h = Traits::hash(key);
    int b = bucketOf(h);
    for (Node* n = buckets_[b]; n; n = n->next) {
      if (n->hash == h && Traits::equal(n->key, key)) return Iterator(this, b, n);
    }
    StoredKey stored = Traits::store(key);
    Node* n;
    try {
      n = pool_.alloc();
    } catch (...) {
      Traits::drop(stored);
      throw;
    }
    n->key = stored;
    link(n, b, h, value);
    return Iterator(this, b, n);
  }

  // Derived-key maps: find-or-insert by the key the writer gives for value.
  Iterator insert(const V& value) {
    static_assert(Traits::kDerived, "stored-key maps insert a key and a value");
    if (buckets_.count == 0) initBuckets();
    growScratch(kInitialScratch);
    int len = keyWriter_(&value, lookupKeyBuffer_, scratchSize_);
    if (len >= scratchSize_) {
      growScratch(len + 1);
      keyWriter_(&value, lookupKeyBuffer_, scratchSize_);
    }
    checkLoad();  // may grow the buffers; the lookup key is kept
    uint32_t h = hashCString(lookupKeyBuffer_);
    int b = bucketOf(h);
    for (Node* n = buckets_[b]; n; n = n->next) {
      if (n->hash != h) continue;
      const char* nk = writeNodeKey(n);  // may move the buffers: compare through the members
      if (std::strcmp(nk, lookupKeyBuffer_) == 0) return Iterator(this, b, n);
    }
    Node* n = pool_.alloc();
    n->key = nullptr;
    link(n, b, h, value);
    return Iterator(this, b, n);
  }

  // The node with an equal key, or end(). No load check.
  Iterator find(LookupKey key) {
    if (buckets_.count == 0) return end();
    int b;
    Node* n = locate(key, &b);
    return n ? Iterator(this, b, n) : end();
  }
  bool contains(LookupKey key) { return find(key) != end(); }

  // The value for key; a miss inserts a default value.
  V& operator[](LookupKey key) {
    Iterator it = find(key);
    if (it == end()) it = insert(key, V());
    return *it.value();
  }

  // Unlinks the node with an equal key and returns it to the pool; false when
  // absent. A value that owns a counted resource (a string) is reset; values
  // such as pointers are the caller's to dispose of first.
  bool remove(LookupKey key) {
    if (buckets_.count == 0 || count_ == 0) return false;
    int b;
    Node* target = locate(key, &b);
    if (!target) return false;
    for (Node** link = &buckets_[b]; *link; link = &(*link)->next) {
      if (*link == target) {
        *link = target->next;
        break;
      }
    }
    releaseNode(target);
    --count_;
    checkLoad();
    return true;
  }

  // Moves one prime up above 75 % load, one down below 20 % (not below 13).
  // At the last prime the map stays where it is.
  void checkLoad() {
    int nb = buckets_.count;
    if (nb <= 0) return;
    int64_t load = static_cast<int64_t>(count_) * 100 / nb;
    if (load > 75) {
      if (primeIndex_ + 1 < kHashPrimeCount) rehash(hashPrimes[primeIndex_ + 1]);
    } else if (load < 20 && nb >= 14 && primeIndex_ > 0) {
      rehash(hashPrimes[primeIndex_ - 1]);
    }
  }

  // Moves every node into a new bucket array of n entries.
  void rehash(int n) {
    if (n < 1) return;
    Table<Node*> fresh(1000);
    fresh.resize(n, 1);
    for (int i = 0; i < n; ++i) fresh[i] = nullptr;
    uint32_t un = static_cast<uint32_t>(n);
    uint64_t mul = hashModMultiplier(un);
    for (int b = 0; b < buckets_.count; ++b) {
      Node* chain = buckets_[b];
      buckets_[b] = nullptr;
      while (chain) {
        Node* next = chain->next;
        int nbk = static_cast<int>(hashBucketIndex(chain->hash, un, mul));
        chain->next = fresh[nbk];
        fresh[nbk] = chain;
        chain = next;
      }
    }
    buckets_.freeMem();
    buckets_.swap(fresh);
    primeIndex_ = primeIndexFor(n);
    modMul_ = hashModMultiplier(un);
  }

  // Returns every node to the pool (keys and counted values released) and
  // frees the bucket array. The map is used again after initBuckets().
  void clear() {
    for (int b = 0; b < buckets_.count; ++b) {
      Node* rev = nullptr;  // the chain reversed: its last node is returned first
      for (Node* n = buckets_[b]; n;) {
        Node* next = n->next;
        n->next = rev;
        rev = n;
        n = next;
      }
      while (rev) {
        Node* next = rev->next;
        releaseNode(rev);
        rev = next;
      }
      buckets_[b] = nullptr;
    }
    buckets_.freeMem();
    count_ = 0;
  }

  void freeAuxArrays() {
    delete[] nodeKeyBuffer_;
    delete[] lookupKeyBuffer_;
    nodeKeyBuffer_ = lookupKeyBuffer_ = nullptr;
    scratchSize_ = 0;
  }

  Iterator begin() {
    for (int b = 0; b < buckets_.count; ++b) {
      if (buckets_[b]) return Iterator(this, b, buckets_[b]);
    }
    return end();
  }
  Iterator end() { return Iterator(this, buckets_.count, nullptr); }

  int getCount() const { return count_; }
  int getBucketCount() const { return buckets_.count; }
  int getScratchSize() const { return scratchSize_; }
  int nodesInUse() const { return pool_.inUse(); }
  uint64_t getMemUsage() { return pool_.getMemUsage(); }

 private:
  void initCommon(KeyWriter writer) {
    count_ = 0;
    scratchSize_ = 0;
    nodeKeyBuffer_ = nullptr;
    lookupKeyBuffer_ = nullptr;
    keyWriter_ = writer;
    primeIndex_ = 0;
    initBuckets();
  }

  int bucketOf(uint32_t h) const {
    return static_cast<int>(hashBucketIndex(h, static_cast<uint32_t>(buckets_.count), modMul_));
  }

  static int primeIndexFor(int n) {
    for (int i = 0; i < kHashPrimeCount; ++i) {
      if (hashPrimes[i] >= n) return i;
    }
    return kHashPrimeCount - 1;
  }

  void link(Node* n, int b, uint32_t h, const V& value) {
    n->value = value;
    n->hash = h;
    n->next = buckets_[b];
    buckets_[b] = n;
    ++count_;
  }

  void releaseNode(Node* n) {
    Traits::drop(n->key);
    if constexpr (!std::is_trivially_destructible<V>::value) n->value = V();
    pool_.release(n);
  }

  Node* locate(LookupKey key, int* bucket) {
    if constexpr (Traits::kDerived) {
      int need = key ? static_cast<int>(std::strlen(key)) + 1 : 1;
      growScratch(need > kInitialScratch ? need : kInitialScratch);
      uint32_t h = hashCString(key);
      int b = bucketOf(h);
      *bucket = b;
      for (Node* n = buckets_[b]; n; n = n->next) {
        if (n->hash == h && key && std::strcmp(writeNodeKey(n), key) == 0) return n;
      }
      return nullptr;
    } else {
      uint32_t h = Traits::hash(key);
      int b = bucketOf(h);
      *bucket = b;
      for (Node* n = buckets_[b]; n; n = n->next) {
        if (n->hash == h && Traits::equal(n->key, key)) return n;
      }
      return nullptr;
    }
  }

  // Makes both scratch buffers at least need bytes, keeping their contents.
  void growScratch(int need) {
    if (nodeKeyBuffer_ && scratchSize_ >= need) return;
    char* nk = new char[static_cast<size_t>(need)];
    char* lk = new char[static_cast<size_t>(need)];
    nk[0] = lk[0] = 0;
    if (lookupKeyBuffer_) std::memcpy(lk, lookupKeyBuffer_, static_cast<size_t>(scratchSize_));
    delete[] nodeKeyBuffer_;
    delete[] lookupKeyBuffer_;
    nodeKeyBuffer_ = nk;
    lookupKeyBuffer_ = lk;
    scratchSize_ = need;
  }

  const char* writeNodeKey(Node* n) {
    growScratch(kInitialScratch);
    int len = keyWriter_(&n->value, nodeKeyBuffer_, scratchSize_);
    if (len >= scratchSize_) {
      growScratch(len + 1);
      keyWriter_(&n->value, nodeKeyBuffer_, scratchSize_);
    }
    return nodeKeyBuffer_;
  }

  PoolAllocator<Node> pool_;
  Table<Node*> buckets_;
  int count_;
  int scratchSize_;
  char* nodeKeyBuffer_;
  char* lookupKeyBuffer_;
  KeyWriter keyWriter_;
  int primeIndex_;
  uint64_t modMul_;  // for the current bucket count
};
