// Fuzz target of the scene parser: arbitrary bytes parsed as a scene and
// every property of every object evaluated at two times, with the key and
// referrer queries on the way.
//
// The input may hold up to three files separated by a line "#--": the main
// file, a second file parsed into the same parser afterwards (a merge, with
// an object hook that renames and rejects), and a file "inc.scn" that the
// others may include. Nothing may crash, leak or escape as an exception.
//
// Built with clang and -DZARN_LIBFUZZER -fsanitize=fuzzer it is a libFuzzer
// target. Otherwise it is replayed by tests/common/fuzz_replay.h:
//   fuzz_scene [--mutations N] FILE_OR_DIR...
// runs every file (and N deterministic mutations of each).

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "parser/object_hook.h"
#include "parser/parser_impl.h"
#include "parser/scene_random.h"
#include "parser/testing/list_fast_path.h"
#include "parser/value.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/parser/eval/value_describe.h"

#ifndef ZARN_LIBFUZZER
#include "tests/common/fuzz_replay.h"
#endif

namespace {

// The scene files' folder, made on first use and removed at exit (also when
// libFuzzer ends the run). In memory where the system offers a folder there:
// the files are written anew for every input, and rewriting files on a disk
// costs more than parsing them.
const std::string& folder() {
  static const ztest::TempDir dir("zarn_scene_fuzz", ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
  return dir.path();
}

// Device and process files would make a read that never ends: the scene
// may name only files of its own folder.
std::string confine(std::string text) {
  for (const char* bad : {"/dev", "/proc", "/sys"}) {
    for (size_t at = text.find(bad); at != std::string::npos; at = text.find(bad, at)) text[at + 1] = '_';
  }
  return text;
}

std::vector<std::string> split(const std::string& bytes) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() < 2) {
    const size_t at = bytes.find("\n#--\n", start);
    if (at == std::string::npos) break;
    parts.push_back(bytes.substr(start, at - start));
    start = at + 5;
  }
  parts.push_back(bytes.substr(start));
  return parts;
}

class Evaluate : public ZUtils::EnumPropCallback {
 public:
  int call(ZUtils::Property* p) override {
    (void)p->getName();
    for (double t : {0.0, 1.5}) {
      ZUtils::Value v;
      if (!p->getValue(v, t, 0)) (void)p->getErrorInfo();
      ZUtils::Value held;
      p->getValue(held, t, 1);
    }
    const int keys = p->getNumKeys();
    for (int i = -1; i <= keys && i < 8; ++i) (void)p->getKeyTime(i);
    class Referrers : public ZUtils::EnumRefCallback {
     public:
      int call(ZUtils::Object* o, ZUtils::Property* q) override {
        (void)o->getName();
        (void)q->getName();
        return ++n < 16;
      }
      int n = 0;
    } referrers;
    p->enumReferrers(referrers);
    return ++count < 4096;
  }
  int count = 0;
};

class EvaluateAll : public ZUtils::EnumObjCallback {
 public:
  int call(ZUtils::Object* o) override {
    (void)o->getType();
    (void)o->getName();
    (void)o->isRejected();
    o->enumProperties(properties);
    return properties.count < 4096;
  }
  Evaluate properties;
};

// Renames every third object (to a name that may already be taken) and
// rejects every fifth.
class Hook : public ZUtils::ObjectHook {
 public:
  int process(const ZUtils::CharString*, ZUtils::CharString* name, ZUtils::Object*) override {
    ++n;
    if (n % 3 == 0) *name = (n % 2) ? ZUtils::CharString("a") : ZUtils::CharString(name->ptr() ? "r_" : "r");
    if (n % 7 == 0) *name = ZUtils::CharString();
    return n % 5 != 0;
  }
  int n = 0;
};

void evaluateAll(ZUtils::Parser& parser) {
  EvaluateAll all;
  parser.enumObjects(all, 0);
  EvaluateAll added;
  parser.enumObjects(added, 1);
  EvaluateAll updated;
  parser.enumObjects(updated, 2);
  for (const char* name : {"a", "b", "", "r_"}) {
    if (ZUtils::Object* o = parser.findObject(name)) {
      ZUtils::Value v;
      o->getPropertyValue("p", v, 0.5);
    }
  }
}

// What a parse of the file gives: its error, and every object with the value
// of each property at two times, or only the objects and property names when
// the parse drew random numbers (the next parse draws others).
std::string digest(const std::string& path) {
  ZUtils::Parser* parser = createSceneParser();
  if (!parser) return "no parser";
  parser->setIncludePaths(folder().c_str());
  const double sine = ZUtils::sceneRandom::lastSine();
  const int parsed = parser->parseFile(path.c_str(), nullptr, nullptr, false);
  const bool values = sine == ZUtils::sceneRandom::lastSine();
  const ZUtils::ErrorInfo e = parser->getErrorInfo();
  std::string out = std::to_string(parsed) + " \"" + e.message.text() + "\" line " + std::to_string(e.line) + " " +
                    e.file.text() + "\n";
  class Describe : public ZUtils::EnumPropCallback {
   public:
    Describe(std::string& out, bool values) : out_(out), values_(values) {}
    int call(ZUtils::Property* p) override {
      out_ += std::string("  ") + (p->getName() ? p->getName() : "");
      for (double t : {0.0, 1.5}) {
        if (!values_) break;
        ZUtils::Value v;
        out_ += p->getValue(v, t, 0) ? " = " + etest::describe(v) : " fails";
      }
      out_ += "\n";
      return ++count < 4096;
    }
    std::string& out_;
    bool values_;
    int count = 0;
  };
  class Objects : public ZUtils::EnumObjCallback {
   public:
    Objects(std::string& out, bool values) : out_(out), properties_(out, values) {}
    int call(ZUtils::Object* o) override {
      out_ += std::string(o->getType() ? o->getType() : "") + " " + (o->getName() ? o->getName() : "") + "\n";
      o->enumProperties(properties_);
      return properties_.count < 4096;
    }
    std::string& out_;
    Describe properties_;
  } objects(out, values);
  parser->enumObjects(objects, 0);
  destroySceneParser(parser);
  return out;
}

// The literal lists scanned straight from the blocks and read through the
// tokens must give the same parse.
void compareListPaths(const std::string& path) {
  const std::string scanned = digest(path);
  ZUtils::setListFastPath(false);
  const std::string tokens = digest(path);
  ZUtils::setListFastPath(true);
  if (scanned != tokens) {
    std::fprintf(stderr, "the list scan and the token path differ:\n--- scanned\n%s--- tokens\n%s", scanned.c_str(),
                 tokens.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = split(confine(std::string(reinterpret_cast<const char*>(data), size)));
  const std::string main = folder() + "/main.scn";
  const std::string second = folder() + "/second.scn";
  ztest::writeFile(main, parts[0]);
  ztest::writeFile(second, parts.size() > 1 ? parts[1] : std::string());
  ztest::writeFile(folder() + "/inc.scn", parts.size() > 2 ? parts[2] : std::string());
  compareListPaths(main);

  ZUtils::Parser* parser = createSceneParser();
  if (!parser) return 0;
  parser->setIncludePaths(folder().c_str());
  parser->parseFile(main.c_str(), nullptr, nullptr, false);
  (void)parser->getErrorInfo();
  evaluateAll(*parser);
  if (parts.size() > 1) {
    Hook hook;
    parser->parseFileWithHook(second.c_str(), &hook, nullptr);
    evaluateAll(*parser);
    // Values written back, then evaluated again through their referrers.
    class SetBack : public ZUtils::EnumPropCallback {
     public:
      int call(ZUtils::Property* p) override {
        ZUtils::Value v;
        if (p->getValue(v, 0.5, 0)) p->setValue(v);
        return ++n < 256;
      }
      int n = 0;
    } setBack;
    class Objects : public ZUtils::EnumObjCallback {
     public:
      explicit Objects(SetBack& s) : s_(s) {}
      int call(ZUtils::Object* o) override {
        o->enumProperties(s_);
        return 1;
      }
      SetBack& s_;
    } objects(setBack);
    parser->enumObjects(objects, 0);
    evaluateAll(*parser);
  }
  parser->clear();
  parser->parseFile(main.c_str(), nullptr, "p_", true);
  evaluateAll(*parser);
  destroySceneParser(parser);
  return 0;
}

#ifndef ZARN_LIBFUZZER

namespace {

// Beside the shared edits: a scene token put in.
void insertToken(std::string& bytes, size_t at, zfuzz::Rng& rng) {
  static const char* const kTokens[] = {"a.p",
                                        "(",
                                        ")",
                                        ",",
                                        ";",
                                        "{",
                                        "}",
                                        "interpolate((",
                                        "\n#time 2\n",
                                        "\n#--\n",
                                        "\n#include \"inc.scn\"\n",
                                        "[1]",
                                        "-",
                                        "ListIntHex(\"",
                                        "\"",
                                        "Node a {",
                                        "b::v",
                                        "1e308",
                                        "Vector(",
                                        "Transform("};
  bytes.insert(at, kTokens[rng() % (sizeof kTokens / sizeof kTokens[0])]);
}

}  // namespace

int main(int argc, char** argv) { return zfuzz::replayMain(argc, argv, insertToken); }

#endif
