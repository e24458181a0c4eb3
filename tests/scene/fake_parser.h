/*
 * Tests register a Builder under a file's base name, and each Parser runs the matching Builder
 * into its own Scene when parseFile is called on that name, so the scene cache walks the result
 * through the ZUtils::Parser, Object and Property interfaces. Each Property value comes from an
 * Eval closure called with the requested time, built by the value makers below. The counters in
 * Stats, the registry and the failure map are process-wide statics that nothing here resets, so
 * they carry over from one parse and one test to the next. install registers create and destroy
 * with ZarnPipe::setSceneParserFactory.
 */
#pragma once
// An in-memory stand-in of the scene parser: scenes are built in code and
// registered under a file name; parsing a file whose name (without folder)
// matches builds its objects. Properties are functions of time, and every
// call the walker makes is counted.

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "parser/parser_interfaces.h"
#include "parser/value.h"
#include "scene/testing/scene_parser_factory.h"

namespace fake {

// Fills the value for the given time and returns nonzero on success; getValue passes this result
// on unchanged.
typedef std::function<int(ZUtils::Value&, double)> Eval;

// Nothing in this file resets these, so each count covers every parser and property of the process
// so far.
struct Stats {
  int created = 0;
  int destroyed = 0;
  int parsed = 0;
  int evaluations = 0;
  std::string includePaths;
  std::string lastFile;
  std::vector<std::pair<std::string, double>> evaluated;  // property name, time
  // When false, evaluations are still counted but nothing is appended to evaluated.
  bool recordEvaluations = false;
};

// A function-local static in an inline function, so every translation unit that includes this
// header shares one instance.
inline Stats& stats() {
  static Stats s;
  return s;
}

class Property : public ZUtils::Property {
 public:
  Property(std::string n, Eval e) : name(std::move(n)), eval(std::move(e)) {}
  const char* getName() override { return name.c_str(); }
  // The third argument is ignored, and every call is counted, even when eval is empty and 0 is
  // returned.
  int getValue(ZUtils::Value& value, double time, int) override {
    ++stats().evaluations;
    if (stats().recordEvaluations) stats().evaluated.emplace_back(name, time);
    return eval ? eval(value, time) : 0;
  }
  ZUtils::ErrorInfo getErrorInfo() override { return ZUtils::ErrorInfo(); }
  int enumReferrers(ZUtils::EnumRefCallback&) override { return 0; }
  int setValue(const ZUtils::Value&) override { return 0; }
  int getNumKeys() override { return 0; }
  double getKeyTime(int) override { return 0.0; }

  std::string name;
  Eval eval;
};

class Object : public ZUtils::Object {
 public:
  Object(std::string t, std::string n) : type(std::move(t)), name(std::move(n)) {}
  const char* getName() override { return name.c_str(); }
  const char* getType() override { return type.c_str(); }
  int getNumProperties() override { return static_cast<int>(props.size()); }
  // Returns how many properties were offered, including the one whose false answer stopped the
  // walk: three properties and a callback refusing the second give 2.
  int enumProperties(ZUtils::EnumPropCallback& cb) override {
    int n = 0;
    for (auto& p : props) {
      ++n;
      if (!cb.call(p.get())) break;
    }
    return n;
  }
  // Goes through Property::getValue, so a lookup by name is also counted as an evaluation; a
  // missing name returns 0 without counting.
  int getPropertyValue(const char* n, ZUtils::Value& v, double t) override {
    ZUtils::Property* p = findProperty(n);
    return p ? p->getValue(v, t, 0) : 0;
  }
  ZUtils::Property* findProperty(const char* n) override {
    // When two properties share a name, the first one added wins.
    for (auto& p : props)
      if (p->name == n) return p.get();
    return nullptr;
  }
  ZUtils::ErrorInfo getErrorInfo() override { return ZUtils::ErrorInfo(); }

  // Returns the object so calls can chain, e.g. obj.prop("a", number(1)).prop("b", text("x"));
  // props owns the new property.
  Object& prop(const std::string& n, Eval e) {
    props.emplace_back(new Property(n, std::move(e)));
    return *this;
  }

  std::string type, name;
  std::vector<std::unique_ptr<Property>> props;
};

// Value makers.
inline Eval failing() {
  // Returns 0 and leaves the value untouched.
  return [](ZUtils::Value&, double) { return 0; };
}
inline Eval objectRef(ZUtils::Object* o) {
  // Captures only the pointer, so the referenced object must outlive every evaluation.
  return [o](ZUtils::Value& v, double) {
    v.setObject(o);
    return 1;
  };
}
inline Eval number(double x) {
  return [x](ZUtils::Value& v, double) {
    v.setNumber(x);
    return 1;
  };
}
inline Eval text(const std::string& s) {
  return [s](ZUtils::Value& v, double) {
    v.setString(ZUtils::CharString(s.c_str()));
    return 1;
  };
}
// The points are copied into the closure, and each evaluation copies them again into a newly
// allocated array.
inline Eval vectors(std::vector<ZUtils::Vector> pts) {
  return [pts](ZUtils::Value& v, double) {
    RefArray<ZUtils::Vector> a;
    a.allocate(static_cast<int>(pts.size()));
    std::copy(pts.begin(), pts.end(), a.data);
    v.setVectorList(a);
    return 1;
  };
}
inline Eval ints(std::vector<int> is) {
  return [is](ZUtils::Value& v, double) {
    RefArray<int> a;
    a.allocate(static_cast<int>(is.size()));
    std::copy(is.begin(), is.end(), a.data);
    v.setIntList(a);
    return 1;
  };
}
inline ZUtils::TraceTransform offsetTransform(double x, double y, double z) {
  ZUtils::TraceTransform t(1);
  t.offset = ZUtils::TracePoint(x, y, z);
  return t;
}
// A transform that is a function of time.
inline Eval transformAt(std::function<ZUtils::TraceTransform(double)> f) {
  // Calls f with the requested time on every evaluation, so the transform can differ from frame to
  // frame.
  return [f](ZUtils::Value& v, double t) {
    v.setTransform(f(t));
    return 1;
  };
}

// add returns a reference that stays valid as objects grows, because only the unique_ptr moves
// when the vector reallocates.
class Scene {
 public:
  Object& add(const std::string& type, const std::string& name) {
    objects.emplace_back(new Object(type, name));
    return *objects.back();
  }
  std::vector<std::unique_ptr<Object>> objects;
};

typedef std::function<void(Scene&)> Builder;

inline std::map<std::string, Builder>& registry() {
  static std::map<std::string, Builder> r;
  return r;
}

// Registers the scene built for files named `fileName` (any folder).
inline void registerScene(const std::string& fileName, Builder b) { registry()[fileName] = std::move(b); }

// Files whose parse fails with this error after building their scene (as
// the real parser keeps what it made before the fault).
inline std::map<std::string, ZUtils::ErrorInfo>& failures() {
  // Keyed by base name, like the registry; an entry here takes effect only for a registered name,
  // because parseFile returns 0 before it looks here.
  static std::map<std::string, ZUtils::ErrorInfo> f;
  return f;
}

// Cuts after the last '/' or '\\', so both "/a/b.scn" and "C:\\a\\b.scn" give "b.scn"; a null path
// gives the empty name.
inline std::string baseName(const char* path) {
  std::string p(path ? path : "");
  size_t cut = p.find_last_of("/\\");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

class Parser : public ZUtils::Parser {
 public:
  Parser() { ++stats().created; }
  ~Parser() override { ++stats().destroyed; }
  int parseFileWithHook(const char* file, ZUtils::ObjectHook*, ProgressLog* log) override {
    return parseFile(file, log, nullptr, false);
  }
  // An unregistered name returns 0 with no objects and no error set. The builder appends to
  // scene_, so a second parse without clear adds its objects again.
  int parseFile(const char* file, ProgressLog*, const char*, bool) override {
    ++stats().parsed;
    stats().lastFile = file ? file : "";
    auto it = registry().find(baseName(file));
    if (it == registry().end()) return 0;
    it->second(scene_);
    auto failure = failures().find(baseName(file));
    if (failure == failures().end()) return 1;
    // error_ keeps the last failure; a later successful parse or clear does not reset it.
    error_ = failure->second;
    return 0;
  }
  void clear() override { scene_.objects.clear(); }
  int getNumObjects() override { return static_cast<int>(scene_.objects.size()); }
  // Counts the same way as Object::enumProperties; the second argument is ignored.
  int enumObjects(ZUtils::EnumObjCallback& cb, int) override {
    int n = 0;
    for (auto& o : scene_.objects) {
      ++n;
      if (!cb.call(o.get())) break;
    }
    return n;
  }
  ZUtils::Object* findObject(const char* name) override {
    for (auto& o : scene_.objects)
      if (o->name == name) return o.get();
    return nullptr;
  }
  ZUtils::ErrorInfo getErrorInfo() override { return error_; }
  // Kept in stats rather than in the parser, so the value is still readable after the parser is
  // destroyed; null is recorded as empty.
  void setIncludePaths(const char* paths) override { stats().includePaths = paths ? paths : ""; }

 private:
  Scene scene_;
  ZUtils::ErrorInfo error_;
};

inline ZUtils::Parser* create() { return new Parser; }
// Deletes through the base pointer, so the overriding destructor runs and counts the destruction.
inline void destroy(ZUtils::Parser* p) { delete p; }

// Makes the scene cache use this fake.
inline void install() { ZarnPipe::setSceneParserFactory(create, destroy); }

// A mesh of `triangles` separate triangles; triangle i has its corners at
// x = i and y = 0, 1, 2.
inline void stripMesh(int triangles, std::vector<ZUtils::Vector>* verts, std::vector<int>* faces) {
  // Both outputs are cleared first and no vertex is shared: 2 triangles give vertices (0,0),
  // (0,1), (0,2), (1,0), (1,1), (1,2) and faces 0 to 5.
  verts->clear();
  faces->clear();
  for (int i = 0; i < triangles; ++i) {
    for (int c = 0; c < 3; ++c) {
      verts->push_back(ZUtils::Vector(static_cast<float>(i), static_cast<float>(c), 0.0f));
      faces->push_back(3 * i + c);
    }
  }
}

}  // namespace fake
