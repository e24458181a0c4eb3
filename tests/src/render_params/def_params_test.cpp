// The value parameters handed to the renderer: getters and setters with their
// conversions, interfaces by id, names and clones.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "renderer/shading_context.h"
#include "src/render_params/def_params.h"

namespace {

using ZUtils::DefFloatParam;
using ZUtils::DefIntParam;
using ZUtils::DefStringParam;
using ZUtils::ZarnPluginParameter;
using ZUtils::ZarnSettableParamInterface;

using Maker = std::function<ZarnPluginParameter*()>;

// Each maker returns a lambda that builds a fresh heap parameter named "p" from the captured
// value. The trailing 0 borrows the name rather than copying it, as NamesAreBorrowedOrOwned shows.
Maker intParam(int v) {
  return [v] { return new DefIntParam("p", v, 0); };
}
Maker floatParam(float v) {
  return [v] { return new DefFloatParam("p", v, 0); };
}
// Only the literal's address is captured, and each parameter built from it copies the text
// (StringsAreAlwaysCopies).
Maker stringParam(const char* v) {
  return [v] { return new DefStringParam("p", v, 0); };
}

// Each field holds one getter's expected result. type is what getParamType reports (0 for int, 1
// for float, 9 for string in these rows), and objectIsSelf says whether getObject returns the
// parameter itself.
struct GetterRow {
  const char* label;
  Maker make;
  int asInt;
  float asFloat;
  double asDouble;
  int asBool;
  int type;
  bool objectIsSelf;
};

const float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(DefParams, GettersConvertPerClass) {
  // Float to int truncates toward zero (2.9 gives 2, -0.7 gives 0) and saturates outside int range
  // (3e9 gives INT_MAX). getBool is 0 only when the magnitude is below a threshold that lies above
  // 1e-13 and at or below 1e-12. INT_MAX read as a float rounds up to 2147483648.0f.
  const GetterRow rows[] = {
      {"int 7", intParam(7), 7, 7.0f, 7.0, 1, 0, true},
      {"int -3", intParam(-3), -3, -3.0f, -3.0, 1, 0, true},
      {"int 0", intParam(0), 0, 0.0f, 0.0, 0, 0, true},
      {"int max", intParam(INT_MAX), INT_MAX, 2147483648.0f, 2147483647.0, 1, 0, true},
      {"float -0.7", floatParam(-0.7f), 0, -0.7f, double(-0.7f), 1, 1, true},
      {"float 2.9", floatParam(2.9f), 2, 2.9f, double(2.9f), 1, 1, true},
      {"float -2.9", floatParam(-2.9f), -2, -2.9f, double(-2.9f), 1, 1, true},
      {"float 1e-13", floatParam(1e-13f), 0, 1e-13f, double(1e-13f), 0, 1, true},
      {"float -1e-13", floatParam(-1e-13f), 0, -1e-13f, double(-1e-13f), 0, 1, true},
      {"float 1e-12 is not below the threshold", floatParam(1e-12f), 0, 1e-12f, double(1e-12f), 1, 1, true},
      {"float 0", floatParam(0.0f), 0, 0.0f, 0.0, 0, 1, true},
      {"float 3e9 saturates", floatParam(3e9f), INT_MAX, 3e9f, double(3e9f), 1, 1, true},
      {"float -3e9 saturates", floatParam(-3e9f), INT_MIN, -3e9f, double(-3e9f), 1, 1, true},
      {"string", stringParam("abc"), 0, 0.0f, 0.0, 0, 9, false},
  };
  for (const GetterRow& r : rows) {
    std::unique_ptr<ZarnPluginParameter> p(r.make());
    // Every getter gets the same arguments, 3 and 9.5, and the expected values do not depend on
    // them.
    EXPECT_EQ(p->getInt(3, 9.5), r.asInt) << r.label;
    EXPECT_EQ(p->getFloat(3, 9.5), r.asFloat) << r.label;
    EXPECT_EQ(p->getDouble(3, 9.5), r.asDouble) << r.label;
    EXPECT_EQ(p->getBool(3, 9.5), r.asBool) << r.label;
    EXPECT_EQ(p->getParamType(3), r.type) << r.label;
    // getObject returns the parameter as PluginBase* for int and float, and null for the string.
    EXPECT_EQ(p->getObject(3, 9.5, nullptr), r.objectIsSelf ? static_cast<PluginBase*>(p.get()) : nullptr) << r.label;
  }
}

// A NaN value converts to int 0 and reads as true, because any comparison with NaN is false.
TEST(DefParams, NanFloatReadsAsTrueAndZero) {
  DefFloatParam p("p", kNan, 0);
  EXPECT_EQ(p.getInt(0, 0.0), 0);
  EXPECT_EQ(p.getBool(0, 0.0), 1) << "the threshold is not greater than NaN";
  EXPECT_TRUE(std::isnan(p.getDouble(0, 0.0)));
}

TEST(DefParams, EveryClassKeepsTheDefaultsItDoesNotOverride) {
  // None of the three classes overrides these getters, so each returns the base results: count -1,
  // element type 0, zero vectors, colors, matrices and transforms, and lists with null data and
  // counter and count 0. invalidate and setUserData(nullptr) only have to run.
  for (const Maker& make : {intParam(5), floatParam(5.0f), stringParam("s")}) {
    std::unique_ptr<ZarnPluginParameter> p(make());
    EXPECT_EQ(p->getCount(0.0), -1);
    EXPECT_EQ(p->getElementType(0), 0);
    const ZUtils::Vector v = p->getVector(0, 0.0);
    EXPECT_TRUE(v.x == 0.0f && v.y == 0.0f && v.z == 0.0f);
    const ZUtils::Color c = p->getColor(0, 0.0);
    EXPECT_TRUE(c.r == 0.0f && c.g == 0.0f && c.b == 0.0f);
    const ZUtils::AColor a = p->getAColor(0, 0.0);
    EXPECT_TRUE(a.color.r == 0.0f && a.color.g == 0.0f && a.color.b == 0.0f && a.alpha == 0.0f);
    const ZUtils::Matrix m = p->getMatrix(0, 0.0);
    const ZUtils::TraceTransform t = p->getTransform(0, 0.0);
    for (int k = 0; k < 9; ++k) {
      EXPECT_EQ(m.element(k), 0.0f);
      EXPECT_EQ(t.m.element(k), 0.0f);
    }
    EXPECT_TRUE(t.offset.x == 0.0 && t.offset.y == 0.0 && t.offset.z == 0.0);
    RefArray<int> ints = p->getIntList(0.0);
    RefArray<ZUtils::Vector> vectors = p->getVectorList(0.0);
    EXPECT_TRUE(ints.data == nullptr && ints.counter == nullptr && ints.count == 0);
    EXPECT_TRUE(vectors.data == nullptr && vectors.counter == nullptr && vectors.count == 0);
    EXPECT_EQ(p->getFloatList(0.0).count, 0);
    EXPECT_EQ(p->getColorList(0.0).count, 0);
    p->invalidate();
    p->setUserData(nullptr);
  }
  DefIntParam i("p", 1, 0);
  // An int parameter gives null from getString, not a text form of its value.
  EXPECT_EQ(i.getString(0, 0.0), nullptr);
}

// This is a static_cast on newInterface's result, so it assumes the id yields the settable type.
// The setter test checks for null before using it.
ZarnSettableParamInterface* settable(ZarnPluginParameter* p) {
  return static_cast<ZarnSettableParamInterface*>(p->newInterface(ZUtils::EXT_SETTABLE_PARAM));
}

struct SetterRow {
  const char* label;
  Maker make;
  std::function<void(ZarnSettableParamInterface*)> set;
  double expected;  // read back with getDouble
};

TEST(DefParams, SettersConvertPerClass) {
  // The int setters truncate toward zero and saturate (1e10 gives INT_MAX). setInt(16777217) on a
  // float stores 16777216, because float has 24 significant bits. setDouble(1.00000009) rounds to
  // the nearest float, the one just above 1.0. setString and setVector leave numeric values
  // unchanged.
  const SetterRow rows[] = {
      {"int setInt", intParam(0), [](auto* s) { s->setInt(-41, 0, 0.0); }, -41.0},
      {"int setFloat 2.9", intParam(0), [](auto* s) { s->setFloat(2.9f, 0, 0.0); }, 2.0},
      {"int setFloat -2.9", intParam(0), [](auto* s) { s->setFloat(-2.9f, 0, 0.0); }, -2.0},
      {"int setDouble 2.9", intParam(0), [](auto* s) { s->setDouble(2.9, 0, 0.0); }, 2.0},
      {"int setDouble -2.9", intParam(0), [](auto* s) { s->setDouble(-2.9, 0, 0.0); }, -2.0},
      {"int setDouble 1e10 saturates", intParam(0), [](auto* s) { s->setDouble(1e10, 0, 0.0); }, INT_MAX},
      {"int setBool stores the int", intParam(0), [](auto* s) { s->setBool(5, 0, 0.0); }, 5.0},
      {"int ignores setString", intParam(4), [](auto* s) { s->setString("9", 0, 0.0); }, 4.0},
      {"int ignores setVector", intParam(4), [](auto* s) { s->setVector(nullptr, 0, 0.0); }, 4.0},
      {"float setInt", floatParam(0), [](auto* s) { s->setInt(16777217, 0, 0.0); }, 16777216.0},
      {"float setFloat", floatParam(0), [](auto* s) { s->setFloat(0.1f, 0, 0.0); }, double(0.1f)},
      {"float setDouble rounds to nearest", floatParam(0), [](auto* s) { s->setDouble(1.00000009, 0, 0.0); },
       double(std::nextafter(1.0f, 2.0f))},
      {"float setBool", floatParam(0), [](auto* s) { s->setBool(1, 0, 0.0); }, 1.0},
      {"float ignores setString", floatParam(1.5f), [](auto* s) { s->setString("2", 0, 0.0); }, 1.5},
  };
  // Each row builds its own parameter, so no setter result carries over into the next row.
  for (const SetterRow& r : rows) {
    std::unique_ptr<ZarnPluginParameter> p(r.make());
    ZarnSettableParamInterface* s = settable(p.get());
    ASSERT_NE(s, nullptr) << r.label;
    r.set(s);
    EXPECT_EQ(p->getDouble(0, 0.0), r.expected) << r.label;
  }
}

TEST(DefParams, StringsAreAlwaysCopies) {
  char text[] = "scene.zscn";
  DefStringParam p("filepath", text, 0);
  ASSERT_NE(p.getString(0, 0.0), nullptr);
  // The constructor copies the text, so the pointer differs and the later write to text[0] does
  // not reach the parameter.
  EXPECT_NE(p.getString(0, 0.0), text);
  text[0] = 'X';
  EXPECT_STREQ(p.getString(0, 0.0), "scene.zscn");
  // Any arguments return the same stored pointer.
  EXPECT_EQ(p.getString(0, 0.0), p.getString(1, 2.0)) << "the stored pointer, not a fresh copy";

  ZarnSettableParamInterface* s = settable(&p);
  // Numeric setters leave a string parameter's text unchanged.
  s->setInt(3, 0, 0.0);
  s->setDouble(3.0, 0, 0.0);
  EXPECT_STREQ(p.getString(0, 0.0), "scene.zscn");
  s->setString("other", 0, 0.0);
  EXPECT_STREQ(p.getString(0, 0.0), "other");
  // The source is the parameter's own buffer, and the text must survive being set from it.
  s->setString(p.getString(0, 0.0), 0, 0.0);
  EXPECT_STREQ(p.getString(0, 0.0), "other") << "its own text set again";
  // null is stored as null, while "" gives a non-null empty copy, so the two stay distinct.
  s->setString(nullptr, 0, 0.0);
  EXPECT_EQ(p.getString(0, 0.0), nullptr);
  s->setString("", 0, 0.0);
  ASSERT_NE(p.getString(0, 0.0), nullptr);
  EXPECT_STREQ(p.getString(0, 0.0), "");

  DefStringParam empty("p", nullptr, 0);
  EXPECT_EQ(empty.getString(0, 0.0), nullptr);
}

struct InterfaceRow {
  const char* label;
  Maker make;
  bool settable, textureInt, textureFloat, cloneable;
};

TEST(DefParams, InterfacesByIdAnswerTheParameter) {
  // All three classes answer the settable and cloneable ids. Int also answers EXT_TEXTURE_INT, and
  // float also answers EXT_TEXTURE_FLOAT.
  const InterfaceRow rows[] = {
      {"int", intParam(1), true, true, false, true},
      {"float", floatParam(1), true, false, true, true},
      {"string", stringParam("x"), true, false, false, true},
  };
  const struct {
    uint64_t id;
    const char* name;
  } ids[] = {{ZUtils::EXT_SETTABLE_PARAM, "EXT_SETTABLE_PARAM"},
             {ZUtils::EXT_TEXTURE_INT, "EXT_TEXTURE_INT"},
             {ZUtils::EXT_TEXTURE_FLOAT, "EXT_TEXTURE_FLOAT"},
             {ZUtils::EXT_CLONEABLE_PARAM, "EXT_CLONEABLE_PARAM"}};
  for (const InterfaceRow& r : rows) {
    std::unique_ptr<ZarnPluginParameter> p(r.make());
    const bool answers[] = {r.settable, r.textureInt, r.textureFloat, r.cloneable};
    for (int k = 0; k < 4; ++k) {
      PluginInterface* i = p->newInterface(ids[k].id);
      if (!answers[k]) {
        EXPECT_EQ(i, nullptr) << r.label << " " << ids[k].name;
        continue;
      }
      ASSERT_NE(i, nullptr) << r.label << " " << ids[k].name;
      // Each interface must report the id it was asked for and its name string, and lead back to
      // the parameter through getPlugin.
      EXPECT_EQ(i->getInterfaceID(), ids[k].id);
      EXPECT_STREQ(i->getInterfaceName(), ids[k].name);
      EXPECT_EQ(i->getPlugin(), static_cast<PluginBase*>(p.get())) << r.label << " " << ids[k].name;
      i->release();  // hands it back to the parameter, which keeps it
    }
    // With nothing added by addInterface, an unknown id and EXT_ANIMATEDPARAM both give null.
    EXPECT_EQ(p->newInterface(0x12345678), nullptr) << r.label << ": no listed interfaces";
    EXPECT_EQ(p->newInterface(ZUtils::EXT_ANIMATEDPARAM), nullptr) << r.label;
  }
}

// An id the parameter does not handle itself is looked up in the list that addInterface fills.
// Built-in ids such as EXT_SETTABLE_PARAM still return the parameter itself.
TEST(DefParams, UnknownIdsFallThroughToTheInterfaceList) {
  class Extra : public PluginInterface {
   public:
    explicit Extra(PluginBase* o) : owner(o) {}
    uint64_t getInterfaceID() override { return 77; }
    PluginBase* getPlugin() override { return owner; }
    PluginBase* owner;
  };
  DefIntParam p("p", 1, 0);
  Extra extra(&p);
  // For this first addition, addInterface returns 1.
  ASSERT_EQ(p.addInterface(&extra, 0), 1);
  EXPECT_EQ(p.newInterface(77), &extra);
  EXPECT_EQ(p.newInterface(ZUtils::EXT_SETTABLE_PARAM), static_cast<ZarnSettableParamInterface*>(&p));
  std::unique_ptr<ZarnPluginParameter> copy(p.clone());
  // clone copies the value but not the interfaces added to the list.
  EXPECT_EQ(copy->newInterface(77), nullptr) << "a clone starts with an empty list";
}

TEST(DefParams, TextureInterfacesAnswerTheValue) {
  DefIntParam i("i", -6, 0);
  DefFloatParam f("f", 0.25f, 0);
  // Both textures return their stored value for a default-built context.
  const ZUtils::ZarnContext ctx;
  auto* ti = static_cast<ZUtils::TextureIntInterface*>(i.newInterface(ZUtils::EXT_TEXTURE_INT));
  auto* tf = static_cast<ZUtils::TextureFloatInterface*>(f.newInterface(ZUtils::EXT_TEXTURE_FLOAT));
  EXPECT_EQ(ti->getTexInt(ctx), -6);
  EXPECT_EQ(tf->getTexFloat(ctx), 0.25f);
  // lo and hi start at -1, so the check shows that getTexFloatBounds writes both of them as the
  // value and also returns it.
  float lo = -1.0f, hi = -1.0f;
  EXPECT_EQ(tf->getTexFloatBounds(lo, hi), 0.25f);
  EXPECT_EQ(lo, 0.25f);
  EXPECT_EQ(hi, 0.25f);
  // A constant value gives a zero gradient.
  const ZUtils::Vector g = tf->getTexFloatGradient(ctx);
  EXPECT_TRUE(g.x == 0.0f && g.y == 0.0f && g.z == 0.0f);
}

TEST(DefParams, NamesAreBorrowedOrOwned) {
  char name[] = "anim_speed";
  // With a trailing 0 the parameter keeps the caller's pointer, and with 1 it makes its own copy.
  DefFloatParam borrowed(name, 1.0f, 0);
  DefFloatParam owned(name, 1.0f, 1);
  EXPECT_EQ(borrowed.getName(), name);
  ASSERT_NE(owned.getName(), name);
  EXPECT_STREQ(owned.getName(), "anim_speed");
  name[0] = 'X';
  EXPECT_STREQ(owned.getName(), "anim_speed");
  // The borrowed name shows the caller's later edit, while the owned copy does not.
  EXPECT_EQ(borrowed.getName()[0], 'X');

  // A clone keeps the original's mode: a borrowed name stays the caller's pointer, and an owned
  // name is copied once more.
  auto* cloneBorrowed =
      static_cast<ZUtils::ZarnCloneableParamInterface*>(borrowed.newInterface(ZUtils::EXT_CLONEABLE_PARAM));
  auto* cloneOwned = static_cast<ZUtils::ZarnCloneableParamInterface*>(owned.newInterface(ZUtils::EXT_CLONEABLE_PARAM));
  std::unique_ptr<ZarnPluginParameter> a(cloneBorrowed->clone());
  std::unique_ptr<ZarnPluginParameter> b(cloneOwned->clone());
  EXPECT_EQ(a->getName(), name) << "a borrowed name is shared";
  ASSERT_NE(b->getName(), owned.getName()) << "an owned name is copied again";
  EXPECT_STREQ(b->getName(), "anim_speed");
}

TEST(DefParams, ClonesCopyTheValueAndStandAlone) {
  DefIntParam i("i", 12, 1);
  DefFloatParam f("f", -0.5f, 0);
  DefStringParam s("s", "path", 0);
  // Clones keep the value and the type code: 0 for int, 1 for float and 9 for string.
  std::unique_ptr<ZarnPluginParameter> ci(i.clone()), cf(f.clone()), cs(s.clone());
  EXPECT_EQ(ci->getInt(0, 0.0), 12);
  EXPECT_EQ(ci->getParamType(0), 0);
  EXPECT_EQ(cf->getFloat(0, 0.0), -0.5f);
  EXPECT_EQ(cf->getParamType(0), 1);
  ASSERT_NE(cs->getString(0, 0.0), s.getString(0, 0.0));
  EXPECT_STREQ(cs->getString(0, 0.0), "path");
  EXPECT_EQ(cs->getParamType(0), 9);

  // Changing the clones leaves the originals as they were, so a clone shares no value storage with
  // its source.
  settable(ci.get())->setInt(1, 0, 0.0);
  settable(cs.get())->setString("changed", 0, 0.0);
  EXPECT_EQ(i.getInt(0, 0.0), 12);
  EXPECT_STREQ(s.getString(0, 0.0), "path");
  DefStringParam none("n", nullptr, 0);
  // A null string clones to null, not to an empty string.
  std::unique_ptr<ZarnPluginParameter> cn(none.clone());
  EXPECT_EQ(cn->getString(0, 0.0), nullptr);
}

}  // namespace
