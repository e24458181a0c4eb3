// Scene values: kinds, setters, getters of the wrong kind, sharing of lists
// and strings, copying and self-assignment.

#include "parser/value.h"

#include <gtest/gtest.h>

using ZUtils::CharString;
using ZUtils::Value;

namespace {

// A default Value has kind VALUE_NONE. Every list getter leaves its output null with count 0, and
// the other getters return empty or zero.
TEST(Value, DefaultValueReadsEmptyEverywhere) {
  Value v;
  EXPECT_EQ(v.getType(), ZUtils::VALUE_NONE);
  RefArray<Value> l;
  RefArray<int> il;
  RefArray<float> fl;
  RefArray<ZUtils::Vector> vl;
  RefArray<ZUtils::Color> cl;
  RefArray<CharString> sl;
  v.getList(l);
  v.getIntList(il);
  v.getFloatList(fl);
  v.getVectorList(vl);
  v.getColorList(cl);
  v.getStringList(sl);
  EXPECT_TRUE(l.isNull() && il.isNull() && fl.isNull() && vl.isNull() && cl.isNull() && sl.isNull());
  EXPECT_EQ(il.count, 0);
  EXPECT_TRUE(v.getString().empty());
  EXPECT_EQ(v.getObject(), nullptr);
  EXPECT_EQ(v.getObjectID(), 0u);
  // Fixed payloads start zeroed.
  EXPECT_EQ(v.getNumber(), 0.0);
  EXPECT_EQ(v.getTransform().offset.z, 0.0);
}

// kinds holds the expected getType of the entry at the same index in values. Checks for the string
// and the object ID skip the one entry whose kind uses that member.
TEST(Value, EveryConstructorGivesItsKindAndZeroesTheRest) {
  ZUtils::Matrix m(ZUtils::Vector(1, 2, 3), ZUtils::Vector(4, 5, 6), ZUtils::Vector(7, 8, 9));
  const Value values[] = {
      Value(2.5),
      Value(ZUtils::TracePoint(1, 2, 3)),
      Value(m),
      Value(ZUtils::Color(0.5f, 0.25f, 1)),
      Value(ZUtils::AColor(1, 2, 3, 4)),
      Value(ZUtils::TraceTransform(m, ZUtils::TracePoint(7, 8, 9))),
      Value(CharString("s")),
      Value(static_cast<ZUtils::Object*>(nullptr)),
      Value(static_cast<ZUtils::ObjectID>(77)),
      Value(ZUtils::RuntimeValue(nullptr, "n")),
  };
  const uint32_t kinds[] = {1, 3, 4, 5, 6, 7, 12, 13, 14, 15};
  for (int i = 0; i < 10; ++i) {
    const Value& v = values[i];
    EXPECT_EQ(v.getType(), kinds[i]);
    RefArray<int> il;
    v.getIntList(il);
    EXPECT_TRUE(il.isNull());
    if (kinds[i] != 12) {
      EXPECT_TRUE(v.getString().empty());
    }
    if (kinds[i] != 14) {
      EXPECT_EQ(v.getObjectID(), 0u);
    }
    if (kinds[i] >= 12) {
      EXPECT_EQ(v.getNumber(), 0.0);  // no fixed payload: zero
    }
  }
  EXPECT_EQ(values[0].getNumber(), 2.5);
  EXPECT_EQ(values[8].getObjectID(), 77u);
  EXPECT_STREQ(values[9].getRuntimeValue().name.ptr(), "n");
}

// setNumber changes only the kind. The vector list set earlier is still stored and returned by its
// getter.
TEST(Value, SetterLeavesOtherMembersAlone) {
  RefArray<ZUtils::Vector> vl;
  vl.allocate(2);
  vl[1] = ZUtils::Vector(1, 2, 3);
  Value v;
  v.setVectorList(vl);
  EXPECT_EQ(v.getType(), ZUtils::VALUE_VECTOR_LIST);
  v.setNumber(4.0);
  EXPECT_EQ(v.getType(), ZUtils::VALUE_NUMBER);
  RefArray<ZUtils::Vector> back;
  v.getVectorList(back);
  EXPECT_EQ(back.data, vl.data);
  EXPECT_EQ(back.count, 2);
  // The three references to vl are the local vl, v's copy and back.
  EXPECT_EQ(vl.counter->refCount, 3);
}

// The count goes to 1 once only a holds the list. Copy construction, assignment and the getter
// each add one, giving 4.
TEST(Value, CopiesShareListsAndFreeThemOnce) {
  RefArray<float> fl;
  fl.allocate(3);
  ZUtils::RefCounter<float>* counter = fl.counter;
  {
    Value a;
    a.setFloatList(fl);
    fl.release();
    EXPECT_EQ(counter->refCount, 1);
    {
      Value b(a);
      EXPECT_EQ(counter->refCount, 2);
      Value c;
      c = b;
      EXPECT_EQ(counter->refCount, 3);
      RefArray<float> out;
      c.getFloatList(out);
      EXPECT_EQ(counter->refCount, 4);
      EXPECT_EQ(c.getType(), ZUtils::VALUE_FLOAT_LIST);
    }
    // Leaving the inner scope releases b, c and out, so only a's reference is left.
    EXPECT_EQ(counter->refCount, 1);
  }
  // Freed exactly once: the sanitizer would report a double free or a leak.
}

// The getter first releases the reference out held to first (2 to 1). It then makes out share
// second, which second, v and out now hold: 3.
TEST(Value, ListGetterReleasesWhatTheCallerHeld) {
  RefArray<int> first;
  first.allocate(4);
  RefArray<int> second;
  second.allocate(5);
  Value v;
  v.setIntList(second);
  RefArray<int> out = first;  // the caller's array holds a reference to first
  EXPECT_EQ(first.counter->refCount, 2);
  v.getIntList(out);
  EXPECT_EQ(first.counter->refCount, 1);
  EXPECT_EQ(out.data, second.data);
  EXPECT_EQ(second.counter->refCount, 3);
}

// setList is given the very member it replaces, and v is assigned to itself. The list and string
// must survive both.
TEST(Value, SelfAssignmentKeepsEverything) {
  RefArray<ZUtils::Value> items;
  items.allocate(2);
  items[0].setNumber(1.5);
  Value v;
  v.setList(items);
  items.release();
  v.setString(CharString("text"));
  v.setList(v.list);  // the member itself
  Value& same = v;
  v = same;
  RefArray<Value> back;
  v.getList(back);
  ASSERT_EQ(back.count, 2);
  EXPECT_EQ(back[0].getNumber(), 1.5);
  EXPECT_STREQ(v.getString().ptr(), "text");
  EXPECT_EQ(v.getType(), ZUtils::VALUE_LIST);
}

// Setting a string that v already holds, whether by copy or by its own member, leaves the count at
// 2: s and v.
TEST(Value, SettingTheSameStringKeepsItsCount) {
  CharString s("abc");
  Value v(s);
  EXPECT_EQ(s.refCount(), 2);
  v.setString(s);
  EXPECT_EQ(s.refCount(), 2);
  v.setString(v.str);
  EXPECT_EQ(s.refCount(), 2);
}

// getVector narrows each coordinate to float, while getVectorD returns the doubles as stored.
TEST(Value, VectorGettersRoundOrNot) {
  Value v(ZUtils::TracePoint(0.1, 0.2, 0.3));
  ZUtils::Vector f = v.getVector();
  EXPECT_EQ(f.x, 0.1f);
  EXPECT_EQ(f.y, 0.2f);
  EXPECT_EQ(f.z, 0.3f);
  EXPECT_EQ(v.getVectorD().x, 0.1);
  EXPECT_EQ(v.getVectorD().z, 0.3);
  EXPECT_EQ(v.getNumber(), 0.1);  // the number getter reads x
}

// A matrix read as a color gives its first row: 1, 2, 3.
TEST(Value, ColorGetterOfAMatrixReadsItsFirstEntries) {
  ZUtils::Matrix m(ZUtils::Vector(1, 2, 3), ZUtils::Vector(4, 5, 6), ZUtils::Vector(7, 8, 9));
  Value v(m);
  ZUtils::Color c = v.getColor();
  EXPECT_EQ(c.r, 1.0f);
  EXPECT_EQ(c.b, 3.0f);
  EXPECT_EQ(v.getMatrix().m[2].z, 9.0f);
}

// setListSource changes neither the kind nor the string, and copies carry the list source with
// them.
TEST(Value, ListSourceKeepsKindAndString) {
  Value v(CharString("name"));
  v.setListSource(CharString("C:\\scenes"));
  EXPECT_EQ(v.getType(), ZUtils::VALUE_STRING);
  EXPECT_STREQ(v.getString().ptr(), "name");
  EXPECT_STREQ(v.getListSource().ptr(), "C:\\scenes");
  Value copy(v);
  EXPECT_STREQ(copy.getListSource().ptr(), "C:\\scenes");
}

// allocate(0) still creates a counter. The string left unset at index 1 reads as empty. v keeps
// both nested arrays alive after the locals release them.
TEST(Value, NestedListsAndEmptyAllocation) {
  RefArray<Value> empty;
  empty.allocate(0);
  EXPECT_NE(empty.counter, nullptr);
  EXPECT_EQ(empty.count, 0);
  RefArray<Value> outer;
  outer.allocate(1);
  RefArray<CharString> strings;
  strings.allocate(2);
  strings[0] = "a";
  outer[0].setStringList(strings);
  Value v(outer);
  outer.release();
  strings.release();
  RefArray<Value> back;
  v.getList(back);
  RefArray<CharString> inner;
  back[0].getStringList(inner);
  EXPECT_STREQ(inner[0].ptr(), "a");
  EXPECT_TRUE(inner[1].empty());
}

// Assignment copies a transform whole, including an offset of 1e10 held as a double.
TEST(Value, TransformRoundTrip) {
  ZUtils::TraceTransform t(ZUtils::Matrix(ZUtils::Vector(1, 0, 0), ZUtils::Vector(0, 2, 0), ZUtils::Vector(0, 0, 3)),
                           ZUtils::TracePoint(10.5, -2, 1e10));
  Value v;
  v.setTransform(t);
  Value w;
  w = v;
  EXPECT_EQ(w.getType(), ZUtils::VALUE_TRANSFORM);
  EXPECT_EQ(w.getTransform().m.m[1].y, 2.0f);
  EXPECT_EQ(w.getTransform().offset.z, 1e10);
}

}  // namespace
