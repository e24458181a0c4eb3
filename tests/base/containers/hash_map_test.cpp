#include "base/containers/hash_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/char_string.h"

using ZUtils::CharString;

namespace {

TEST(Lookup3, PublishedVectors) {
  const char* text = "Four score and seven years ago";
  EXPECT_EQ(lookup3::hashlittle(text, 30, 0), 0x17770551u);
  EXPECT_EQ(lookup3::hashlittle(text, 30, 1), 0xcd628161u);
  EXPECT_EQ(lookup3::hashlittle("", 0, 0), 0xdeadbeefu);
  EXPECT_EQ(hashCString(""), 0xdeadbeefu);
  EXPECT_EQ(hashCString(nullptr), 0u);
  EXPECT_EQ(hashCString(text), 0x17770551u);
  EXPECT_EQ(hashString(text, 30), 0x17770551u);
}

TEST(Lookup3, AlignmentDoesNotMatter) {
  const char* text = "Four score and seven years ago";
  char buf[64];
  for (int shift = 0; shift < 8; ++shift) {
    std::memcpy(buf + shift, text, 30);
    EXPECT_EQ(lookup3::hashlittle(buf + shift, 30, 0), 0x17770551u) << "offset " << shift;
  }
}

TEST(Lookup3, HashIntIsLittleEndianBytes) {
  int values[] = {0, 1, -1, 0x12345678, INT32_MIN};
  for (int v : values) {
    uint32_t u = static_cast<uint32_t>(v);
    unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                          static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    EXPECT_EQ(hashInt(v), lookup3::hashlittle(b, 4, 0)) << v;
  }
}

TEST(HashMap, BucketIndexIsTheRemainder) {
  std::mt19937 rng(7);
  for (int p : hashPrimes) {
    uint32_t d = static_cast<uint32_t>(p);
    uint64_t m = hashModMultiplier(d);
    uint32_t edge[] = {0u, 1u, d - 1, d, d + 1, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};
    for (uint32_t h : edge) ASSERT_EQ(hashBucketIndex(h, d, m), h % d) << h << " % " << d;
    for (int i = 0; i < 20000; ++i) {
      uint32_t h = static_cast<uint32_t>(rng());
      ASSERT_EQ(hashBucketIndex(h, d, m), h % d) << h << " % " << d;
    }
  }
}

std::string key(int i) { return "Key" + std::to_string(i); }

TEST(HashMap, GrowsOnTheEleventhInsert) {
  HashMap<const char*, int> m;
  EXPECT_EQ(m.getBucketCount(), 13);
  for (int i = 0; i < 10; ++i) m.insert(key(i).c_str(), i);
  EXPECT_EQ(m.getBucketCount(), 13);  // the 10th insert saw 9 elements: load 69
  m.insert(key(10).c_str(), 10);      // saw 10 elements: load 76
  EXPECT_EQ(m.getBucketCount(), 29);
  EXPECT_EQ(m.getCount(), 11);
  for (int i = 0; i <= 10; ++i) ASSERT_EQ(*m.find(key(i).c_str()).value(), i);
}

TEST(HashMap, DuplicateInsertStillChecksTheLoad) {
  HashMap<const char*, int> m;
  for (int i = 0; i < 10; ++i) m.insert(key(i).c_str(), i);
  ASSERT_EQ(m.getBucketCount(), 13);
  auto it = m.insert(key(3).c_str(), 999);
  EXPECT_EQ(m.getBucketCount(), 29);
  EXPECT_EQ(m.getCount(), 10);
  EXPECT_EQ(*it.value(), 3);  // the existing value is left as it was
}

TEST(HashMap, ShrinksAtFiveOfTwentyNine) {
  HashMap<int, int> m;
  for (int i = 0; i < 11; ++i) m.insert(i, i);
  ASSERT_EQ(m.getBucketCount(), 29);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(m.remove(i));
  EXPECT_EQ(m.getCount(), 6);
  EXPECT_EQ(m.getBucketCount(), 29);  // load 20: stays
  EXPECT_TRUE(m.remove(5));
  EXPECT_EQ(m.getBucketCount(), 13);  // load 17: shrinks
  EXPECT_FALSE(m.remove(5));
  for (int i = 6; i < 11; ++i) EXPECT_EQ(*m.find(i).value(), i);
}

TEST(HashMap, ThirteenBucketsNeverShrink) {
  HashMap<int, int> m;
  m.insert(1, 1);
  m.remove(1);
  EXPECT_EQ(m.getBucketCount(), 13);
  EXPECT_EQ(m.getCount(), 0);
  EXPECT_TRUE(m.begin() == m.end());
}

TEST(HashMap, IterationVisitsEveryNodeOnce) {
  HashMap<int, int> m;
  std::set<int> seen;
  for (int i = 0; i < 9; ++i) m.insert(i * 7, i);
  std::vector<int> before;
  for (auto it = m.begin(); it != m.end(); ++it) before.push_back(it.key());
  EXPECT_EQ(before.size(), 9u);
  for (int i = 9; i < 100; ++i) m.insert(i * 7, i);
  for (auto it = m.begin(); it != m.end(); ++it) {
    EXPECT_TRUE(seen.insert(it.key()).second);
    EXPECT_EQ(*it.value() * 7, it.key());
  }
  EXPECT_EQ(seen.size(), 100u);
  auto e = m.end();
  ++e;
  EXPECT_TRUE(e == m.end());  // the end stays the end

  HashMap<int, int> other;
  EXPECT_TRUE(m.end() == other.end());  // maps are not compared
}

TEST(HashMap, StringKeysAreOwnedCopies) {
  HashMap<const char*, int> m;
  char* buf = new char[16];
  std::strcpy(buf, "scene.scn");
  m.insert(buf, 1);
  std::strcpy(buf, "xxxxxxxxx");
  delete[] buf;
  EXPECT_EQ(*m.find("scene.scn").value(), 1);
  m.insert("", 2);  // the empty key is valid
  EXPECT_EQ(*m.find("").value(), 2);
  EXPECT_TRUE(m.find("missing") == m.end());
}

TEST(HashMap, IntKeysWithStringValues) {
  HashMap<int, CharString> m;
  CharString name("set A");
  m[4] = name;
  EXPECT_EQ(name.refCount(), 2);
  EXPECT_TRUE(m[9].empty());  // a new id gets an empty name
  EXPECT_EQ(m.getCount(), 2);
  EXPECT_TRUE(m.remove(4));
  EXPECT_EQ(name.refCount(), 1);  // the map let go of its reference
  m[5] = name;
  m.clear();
  EXPECT_EQ(name.refCount(), 1);
  EXPECT_EQ(m.getBucketCount(), 0);
  m.initBuckets();
  EXPECT_EQ(m.getBucketCount(), 13);
  EXPECT_TRUE(m.find(5) == m.end());
  m[5] = name;
  EXPECT_STREQ(m[5].ptr(), "set A");
}

TEST(HashMap, DigestKeys) {
  HashMap<Digest, int> m;
  Digest a = {{1, 2}}, b = {{1, 3}}, c = {{2, 2}};
  m.insert(a, 10);
  m.insert(b, 20);
  EXPECT_EQ(*m.find(a).value(), 10);
  EXPECT_EQ(*m.find(b).value(), 20);
  EXPECT_TRUE(m.find(c) == m.end());
  unsigned char bytes[16] = {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(HashKeyTraits<Digest>::hash(a), lookup3::hashlittle(bytes, 16, 0));
}

TEST(HashMap, BorrowedKeys) {
  struct Obj {
    std::string name;
  };
  Obj a{"alpha"}, b{"beta"};
  HashMap<const char*, Obj*, BorrowedStringKey> m;
  m.insert(a.name.c_str(), &a);
  m.insert(b.name.c_str(), &b);
  EXPECT_EQ(m.find("alpha").key(), a.name.c_str());  // not copied
  EXPECT_EQ(*m.find("beta").value(), &b);
  EXPECT_TRUE(m.remove("alpha"));
  EXPECT_TRUE(m.find("alpha") == m.end());
}

TEST(HashMap, PoolFailureLeavesTheMapUnchanged) {
  HashMap<const char*, int> m;
  // Fill the first node block, then make the next block allocation fail.
  for (int i = 0; i < 1000; ++i) m.insert(key(i).c_str(), i);
  g_sequenceBlockFailHook = [](size_t) { return true; };
  bool thrown = false;
  try {
    m.insert("one too many", 1);
  } catch (const ZUtils::ExceptionMsg& e) {
    thrown = true;
    EXPECT_STREQ(e.getMessage(), "[_SequenceBlock] Could not allocate memory");
  }
  g_sequenceBlockFailHook = nullptr;
  EXPECT_TRUE(thrown);
  EXPECT_EQ(m.getCount(), 1000);
  EXPECT_TRUE(m.find("one too many") == m.end());
  m.insert("one too many", 1);
  EXPECT_EQ(m.getCount(), 1001);
}

// --- Derived keys: "type<TAB>name", written from the value.
struct SceneObject {
  std::string type, name;
};
int objectKey(SceneObject* const* value, char* buf, int size) {
  const SceneObject* o = *value;
  return std::snprintf(buf, static_cast<size_t>(size), "%s\t%s", o->type.c_str(), o->name.c_str());
}

TEST(HashMap, DerivedKeysLongerThanTheScratchBuffers) {
  HashMap<const char*, SceneObject*, DerivedStringKey> m(objectKey);
  std::string longName(3000, 'n');
  SceneObject a{"Node", longName + "A"}, b{"Node", longName + "B"}, c{"GeomStaticMesh", "short"};
  m.insert(&a);
  m.insert(&b);  // same first 3000 characters: must not merge with a
  m.insert(&c);
  EXPECT_EQ(m.getCount(), 3);
  EXPECT_EQ(*m.find(("Node\t" + longName + "A").c_str()).value(), &a);
  EXPECT_EQ(*m.find(("Node\t" + longName + "B").c_str()).value(), &b);
  EXPECT_EQ(*m.find("GeomStaticMesh\tshort").value(), &c);
  EXPECT_TRUE(m.find(("Node\t" + longName).c_str()) == m.end());
  EXPECT_GE(m.getScratchSize(), static_cast<int>(longName.size()) + 7);
  // Re-inserting returns the existing node.
  SceneObject a2{"Node", longName + "A"};
  EXPECT_EQ(*m.insert(&a2).value(), &a);
  EXPECT_EQ(m.getCount(), 3);
  // Long keys survive a rehash.
  std::vector<SceneObject> many(40);
  for (int i = 0; i < 40; ++i) {
    many[i] = SceneObject{"Node", longName + std::to_string(i)};
    m.insert(&many[i]);
  }
  EXPECT_GT(m.getBucketCount(), 29);
  EXPECT_EQ(*m.find(("Node\t" + longName + "B").c_str()).value(), &b);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(*m.find(("Node\t" + longName + std::to_string(i)).c_str()).value(), &many[i]);
  EXPECT_TRUE(m.remove(("Node\t" + longName + "A").c_str()));
  EXPECT_TRUE(m.find(("Node\t" + longName + "A").c_str()) == m.end());
  m.freeAuxArrays();
  EXPECT_EQ(m.getScratchSize(), 0);
  EXPECT_EQ(*m.find("GeomStaticMesh\tshort").value(), &c);  // buffers come back on use
}

TEST(HashMap, DerivedKeysShortLookupStartsAt1024) {
  HashMap<const char*, SceneObject*, DerivedStringKey> m(objectKey);
  EXPECT_EQ(m.getScratchSize(), 0);
  SceneObject a{"Node", "n"};
  m.insert(&a);
  EXPECT_EQ(m.getScratchSize(), 1024);
  std::string k(1500, 'k');
  m.find(k.c_str());
  EXPECT_EQ(m.getScratchSize(), 1501);
}

// Random mixed operations checked against the standard map.
TEST(HashMap, DifferentialAgainstUnorderedMap) {
  std::mt19937 rng(20261213);
  HashMap<const char*, int> m;
  HashMap<int, int> mi;
  std::unordered_map<std::string, int> ref;
  std::unordered_map<int, int> refi;
  int maxBuckets = 0;
  for (int op = 0; op < 100000; ++op) {
    int k = static_cast<int>(rng() % 5000);
    std::string s = "Type\tName" + std::to_string(k);
    int r = static_cast<int>(rng() % 10);
    bool shrinking = op > 60000;  // from here on only removals and lookups
    if (r < 4 && !shrinking) {
      m.insert(s.c_str(), op);
      ref.emplace(s, op);
      mi.insert(k, op);
      refi.emplace(k, op);
    } else if (r < 6 || (shrinking && r < 8)) {
      bool a = m.remove(s.c_str());
      ASSERT_EQ(a, ref.erase(s) == 1);
      ASSERT_EQ(mi.remove(k), refi.erase(k) == 1);
    } else if (r < 7) {
      m[s.c_str()] += 1;
      ref[s] += 1;
      mi[k] -= 1;
      refi[k] -= 1;
    } else {
      auto it = m.find(s.c_str());
      auto rit = ref.find(s);
      ASSERT_EQ(it == m.end(), rit == ref.end());
      if (rit != ref.end()) {
        ASSERT_EQ(*it.value(), rit->second);
      }
      auto iti = mi.find(k);
      auto riti = refi.find(k);
      ASSERT_EQ(iti == mi.end(), riti == refi.end());
      if (riti != refi.end()) {
        ASSERT_EQ(*iti.value(), riti->second);
      }
    }
    ASSERT_EQ(m.getCount(), static_cast<int>(ref.size()));
    maxBuckets = std::max(maxBuckets, m.getBucketCount());
    // The load stays within the band after every operation.
    int64_t load = static_cast<int64_t>(m.getCount()) * 100 / m.getBucketCount();
    ASSERT_LE(load, 100);
  }
  EXPECT_GE(maxBuckets, 4201);
  EXPECT_LT(m.getBucketCount(), maxBuckets);  // it shrank again
  std::map<std::string, int> all;
  for (auto it = m.begin(); it != m.end(); ++it) ASSERT_TRUE(all.emplace(it.key(), *it.value()).second);
  EXPECT_EQ(all.size(), ref.size());
  for (auto& kv : ref) EXPECT_EQ(all[kv.first], kv.second);
  int n = 0;
  for (auto it = mi.begin(); it != mi.end(); ++it, ++n) ASSERT_EQ(refi.at(it.key()), *it.value());
  EXPECT_EQ(n, static_cast<int>(refi.size()));
  EXPECT_EQ(m.nodesInUse(), m.getCount());
}

}  // namespace
