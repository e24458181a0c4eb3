/*
 * Gives the driver tests a parser held in a unique_ptr with its own deleter, callback classes that
 * gather what the parser's enumerations pass into vectors, and functions that turn objects,
 * properties and values into short strings that tests compare with expected text. A test makes a
 * parser with makeParser, writes scene files through SceneDir, parses them, and checks the result
 * through listObjects, listProperties, eval and describe. ObjectList's call returns 0 once it
 * holds stopAfter objects; the other two callbacks always return 1.
 */
#pragma once
// Helpers of the parser driver tests: a parser owned by the test, scene
// files written into a private folder, enumeration into vectors and values
// written out as short texts.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../parser_test_util.h"
#include "parser/object_hook.h"
#include "parser/parser_impl.h"
#include "parser/value.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace dtest {

// Lets unique_ptr release a parser made by createSceneParser through destroySceneParser rather
// than through delete.
struct ParserDeleter {
  void operator()(ZUtils::Parser* p) const { destroySceneParser(p); }
};
typedef std::unique_ptr<ZUtils::Parser, ParserDeleter> ParserPtr;

// The result is not checked here; a test that needs the parser asserts on it, as
// ASSERT_TRUE(parser) does.
inline ParserPtr makeParser() { return ParserPtr(createSceneParser()); }

class ObjectList : public ZUtils::EnumObjCallback {
 public:
  // Any negative stopAfter, the default included, sets no limit.
  explicit ObjectList(int stopAfter = -1) : stopAfter_(stopAfter) {}
  int call(ZUtils::Object* o) override {
    objects.push_back(o);
    // Example: with stopAfter 2 the first call leaves size 1, and 1 < 2 returns 1; the second
    // leaves size 2 and returns 0. With a negative stopAfter it returns 1 on every call.
    return stopAfter_ < 0 || static_cast<int>(objects.size()) < stopAfter_;
  }
  // Filled in call order; entries are appended and never cleared, so one list used for two
  // enumerations holds both.
  std::vector<ZUtils::Object*> objects;

 private:
  int stopAfter_;
};

class PropertyList : public ZUtils::EnumPropCallback {
 public:
  int call(ZUtils::Property* p) override {
    properties.push_back(p);
    return 1;
  }
  std::vector<ZUtils::Property*> properties;
};

class ReferrerList : public ZUtils::EnumRefCallback {
 public:
  int call(ZUtils::Object* o, ZUtils::Property* p) override {
    // Each record reads "object.property", such as "a.x" for property x of object a.
    referrers.push_back(std::string(o->getName()) + "." + p->getName());
    return 1;
  }
  std::vector<std::string> referrers;
};

// "type name" of each object the enumeration passes, space-separated.
inline std::string listObjects(ZUtils::Parser& parser, int mode) {
  ObjectList list;
  parser.enumObjects(list, mode);
  std::string out;
  for (ZUtils::Object* o : list.objects) {
    // The separator goes only between entries, giving "Light l, Node n", or an empty string when
    // nothing is passed.
    if (!out.empty()) out += ", ";
    out += std::string(o->getType()) + " " + o->getName();
  }
  return out;
}

inline std::string listProperties(ZUtils::Object& object) {
  PropertyList list;
  object.enumProperties(list);
  std::string out;
  for (ZUtils::Property* p : list.properties) {
    // Names are joined with single spaces, in the order enumProperties passes them.
    if (!out.empty()) out += " ";
    out += p->getName();
  }
  return out;
}

inline std::string num(double d) {
  char b[64];
  // %.9g keeps at most nine significant digits and drops trailing zeros: 1.0 gives "1", 0.75 gives
  // "0.75" and sin(1) gives "0.841470985"; 64 bytes hold any such text.
  std::snprintf(b, sizeof b, "%.9g", d);
  return b;
}

// A short text of a value: kind and payload.
inline std::string describe(const ZUtils::Value& v) {
  switch (v.getType()) {
    case ZUtils::VALUE_NONE: return "none";
    case ZUtils::VALUE_NUMBER: return num(v.getNumber());
    case ZUtils::VALUE_VECTOR: {
      const ZUtils::TracePoint p = v.getVectorD();
      return "vector(" + num(p.x) + " " + num(p.y) + " " + num(p.z) + ")";
    }
    case ZUtils::VALUE_TRANSFORM: {
      const ZUtils::TraceTransform t = v.getTransform();
      std::string s = "transform(";
      // Each of the three rows prints as "x y z, " before the offset, so the identity with offset
      // (0, 1, 0) gives "transform(1 0 0, 0 1 0, 0 0 1, 0 1 0)".
      for (int c = 0; c < 3; ++c) s += num(t.m.m[c].x) + " " + num(t.m.m[c].y) + " " + num(t.m.m[c].z) + ", ";
      return s + num(t.offset.x) + " " + num(t.offset.y) + " " + num(t.offset.z) + ")";
    }
    case ZUtils::VALUE_VECTOR_LIST: {
      RefArray<ZUtils::Vector> l;
      v.getVectorList(l);
      std::string s = "vectors(";
      // The first element gets no leading separator.
      for (int i = 0; i < l.count; ++i) s += (i ? ", " : "") + num(l[i].x) + " " + num(l[i].y) + " " + num(l[i].z);
      return s + ")";
    }
    case ZUtils::VALUE_INT_LIST: {
      RefArray<int> l;
      v.getIntList(l);
      std::string s = "ints(";
      for (int i = 0; i < l.count; ++i) s += (i ? " " : "") + std::to_string(l[i]);
      return s + ")";
    }
    case ZUtils::VALUE_STRING: {
      const ZUtils::CharString s = v.getString();
      return "\"" + std::string(s.text()) + "\"";
    }
    case ZUtils::VALUE_OBJECT: {
      ZUtils::Object* o = v.getObject();
      // A null object prints as "object null" instead of being dereferenced.
      return o ? std::string("object ") + o->getType() + " " + o->getName() : "object null";
    }
    case ZUtils::VALUE_RUNTIME: {
      ZUtils::Object* o = v.getRuntimeValue().object;
      const ZUtils::CharString& n = v.getRuntimeValue().name;
      return std::string("runtime ") + (o ? o->getName() : "null") + "::" + n.text();
    }
    // Kinds with no case of their own print as their number, as a List value does in "kind 2".
    default: return "kind " + std::to_string(v.getType());
  }
}

// The property's value at the time as text, or "error: <message>".
inline std::string eval(ZUtils::Parser& parser, const char* object, const char* property, double time = 0) {
  // Each step that fails returns its own string ("no object", "no property" or the error), so a
  // test can tell which lookup failed.
  ZUtils::Object* o = parser.findObject(object);
  if (!o) return "no object";
  ZUtils::Property* p = o->findProperty(property);
  if (!p) return "no property";
  ZUtils::Value v;
  if (!p->getValue(v, time, 0)) {
    const ZUtils::ErrorInfo e = p->getErrorInfo();
    return std::string("error: ") + e.message.text();
  }
  return describe(v);
}

inline std::string text(const ZUtils::CharString& s) { return s.text(); }

// A folder of scene files.
class SceneDir {
 public:
  // name may hold a subfolder, such as "d1/inc.scn", which must exist already; the full path is
  // returned for the parse call.
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = dir_.file(name);
    ztest::writeFile(path, content);
    return path;
  }
  std::string path(const std::string& name) const { return dir_.file(name); }
  const std::string& folder() const { return dir_.path(); }

 private:
  ztest::TempDir dir_;
};

// Scene text of a matrix with unit rows, spliced into sources that need a Transform.
inline const char* kIdentity = "Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1))";

}  // namespace dtest
