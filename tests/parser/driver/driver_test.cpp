// The parser end to end: a scene with inline and encoded meshes, an include,
// Nodes with geometry and transforms, parsed, enumerated, found and
// evaluated; later parses merged with the time directive; the error paths.

#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../eval/encoding_util.h"
#include "driver_util.h"
#include "parser/calculation_visitor.h"
#include "parser/object_impl.h"
#include "parser/program_ast.h"
#include "parser/scene_lexer.h"

using namespace dtest;
using etest::bytesOf;
using etest::hexBytes;
using etest::zipc;

namespace {

std::string encodedMeshFile() {
  const float v[9] = {0, 0, 0, 2, 0, 0, 0, 2, 0};
  const int f[3] = {0, 2, 1};
  return "GeomStaticMesh encodedMesh {\n"
         "  vertices = ListVectorHex(\"" +
         zipc(bytesOf(v, 9)) +
         "\");\n"
         "  faces = ListIntHex(\"" +
         hexBytes(bytesOf(f, 3)) +
         "\");\n"
         "}\n";
}

std::string mainFile() {
  return std::string(
             "#include \"meshes.scn\"\n"
             "GeomStaticMesh literalMesh {\n"
             "  vertices = ListVector(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0));\n"
             "  faces = ListInt(0, 1, 2);\n"
             "}\n"
             "Node nodeA {\n"
             "  geometry = literalMesh;\n"
             "  transform = Transform(") +
         kIdentity +
         ", Vector(1, 2, 3));\n"
         "}\n"
         "Node nodeB {\n"
         "  geometry = encodedMesh;\n"
         "  transform = interpolate((0, Transform(" +
         kIdentity + ", Vector(0, 0, 0))), (10, Transform(" + kIdentity +
         ", Vector(10, 0, 0))));\n"
         "}\n";
}

TEST(ParserDriver, ParsesEnumeratesFindsAndEvaluatesAScene) {
  SceneDir dir;
  dir.write("meshes.scn", encodedMeshFile());
  const std::string main = dir.write("main.scn", mainFile());
  ParserPtr parser = makeParser();
  ASSERT_TRUE(parser);
  parser->setIncludePaths(dir.folder().c_str());
  ASSERT_EQ(1, parser->parseFile(main.c_str(), nullptr, nullptr, false)) << text(parser->getErrorInfo().message);

  EXPECT_EQ(4, parser->getNumObjects());
  EXPECT_EQ("GeomStaticMesh encodedMesh, GeomStaticMesh literalMesh, Node nodeA, Node nodeB", listObjects(*parser, 0));
  EXPECT_EQ(listObjects(*parser, 0), listObjects(*parser, 1));
  EXPECT_EQ("", listObjects(*parser, 2));

  ZUtils::Object* nodeA = parser->findObject("nodeA");
  ASSERT_NE(nullptr, nodeA);
  EXPECT_STREQ("Node", nodeA->getType());
  EXPECT_EQ("geometry transform", listProperties(*nodeA));
  EXPECT_EQ(nullptr, parser->findObject("missing"));
  EXPECT_EQ(nullptr, parser->findObject(nullptr));

  // geometry is an object of type GeomStaticMesh whose lists evaluate.
  ZUtils::Value geometry;
  ASSERT_EQ(1, nodeA->getPropertyValue("geometry", geometry, 0));
  ASSERT_EQ(ZUtils::VALUE_OBJECT, geometry.getType());
  ZUtils::Object* mesh = geometry.getObject();
  ASSERT_NE(nullptr, mesh);
  EXPECT_STREQ("GeomStaticMesh", mesh->getType());
  EXPECT_EQ(parser->findObject("literalMesh"), mesh);
  EXPECT_EQ("vectors(0 0 0, 1 0 0, 0 1 0)", eval(*parser, "literalMesh", "vertices"));
  EXPECT_EQ("ints(0 1 2)", eval(*parser, "literalMesh", "faces"));
  EXPECT_EQ("object GeomStaticMesh encodedMesh", eval(*parser, "nodeB", "geometry"));
  EXPECT_EQ("vectors(0 0 0, 2 0 0, 0 2 0)", eval(*parser, "encodedMesh", "vertices"));
  EXPECT_EQ("ints(0 2 1)", eval(*parser, "encodedMesh", "faces"));

  EXPECT_EQ("transform(1 0 0, 0 1 0, 0 0 1, 1 2 3)", eval(*parser, "nodeA", "transform", 7));
  for (double t : {-5.0, 0.0, 2.5, 10.0, 20.0}) {
    const double x = t < 0 ? 0 : (t > 10 ? 10 : t);
    EXPECT_EQ("transform(1 0 0, 0 1 0, 0 0 1, " + num(x) + " 0 0)", eval(*parser, "nodeB", "transform", t))
        << "t=" << t;
  }
  ZUtils::Property* transform = parser->findObject("nodeB")->findProperty("transform");
  EXPECT_EQ(2, transform->getNumKeys());
  EXPECT_EQ(10.0, transform->getKeyTime(1));
  EXPECT_EQ(0.0, transform->getKeyTime(2));
  EXPECT_EQ(0.0, transform->getKeyTime(-1));
}

TEST(ParserDriver, TwoFilesParsedInTurnMergeIntoKeys) {
  SceneDir dir;
  const std::string f1 = dir.write("f1.scn", std::string("#time 1\nNode n {\n  transform = Transform(") + kIdentity +
                                                 ", Vector(1, 0, 0));\n  size = 2;\n}\n");
  const std::string f2 = dir.write("f2.scn", std::string("#time 2\nNode n {\n  transform = Transform(") + kIdentity +
                                                 ", Vector(3, 0, 0));\n  extra = 5;\n}\nNode m { size = 1; }\n");
  ParserPtr parser = makeParser();
  ASSERT_EQ(1, parser->parseFile(f1.c_str(), nullptr, nullptr, false));
  ZUtils::Object* n = parser->findObject("n");
  ASSERT_EQ(1, parser->parseFile(f2.c_str(), nullptr, nullptr, false)) << text(parser->getErrorInfo().message);

  EXPECT_EQ(n, parser->findObject("n"));  // handles stay
  EXPECT_EQ(2, parser->getNumObjects());
  EXPECT_EQ("Node m", listObjects(*parser, 1));
  EXPECT_EQ("Node n", listObjects(*parser, 2));
  EXPECT_EQ("Node n, Node m", listObjects(*parser, 0));
  EXPECT_EQ("extra transform size", listProperties(*n));

  ZUtils::Property* t = n->findProperty("transform");
  ASSERT_EQ(2, t->getNumKeys());
  EXPECT_EQ(1.0, t->getKeyTime(0));
  EXPECT_EQ(2.0, t->getKeyTime(1));
  EXPECT_EQ(0, n->findProperty("size")->getNumKeys());
  EXPECT_EQ("transform(1 0 0, 0 1 0, 0 0 1, 1 0 0)", eval(*parser, "n", "transform", 0.5));
  EXPECT_EQ("transform(1 0 0, 0 1 0, 0 0 1, 2 0 0)", eval(*parser, "n", "transform", 1.5));
  EXPECT_EQ("transform(1 0 0, 0 1 0, 0 0 1, 3 0 0)", eval(*parser, "n", "transform", 2));
  EXPECT_EQ("5", eval(*parser, "n", "extra"));
}

struct KeyCase {
  const char* name;
  std::vector<std::string> files;
  std::string keys;  // "time:value" of each key after the last parse
};

TEST(ParserDriver, KeysFromSeveralParsesFollowTheTimeDirectives) {
  const KeyCase cases[] = {
      {"three files",
       {"#time 1\nN a { p = 10; }\n", "#time 2\nN a { p = 20; }\n", "#time 3\nN a { p = 30; }\n"},
       "1:10 2:20 3:30"},
      {"second definition is an interpolation",
       {"#time 1\nN a { p = 10; }\n", "#time 2\nN a { p = interpolate((5, 50), (4, 40)); }\n"},
       "1:10 4:40 5:50"},
      {"one file, three directives",
       {"#time 1\nN a { p = 10; }\n#time 2\nN a { p = 20; }\n#time 3\nN a { p = 30; }"},
       "2:10 3:20 3:30"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    SceneDir dir;
    ParserPtr parser = makeParser();
    for (size_t i = 0; i < c.files.size(); ++i) {
      const std::string f = dir.write("f" + std::to_string(i) + ".scn", c.files[i]);
      ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false)) << text(parser->getErrorInfo().message);
    }
    ZUtils::Property* p = parser->findObject("a")->findProperty("p");
    // The key values as written (number literals), read from the tree.
    ZUtils::ProgramAST* program = static_cast<ZUtils::ParserImpl*>(parser.get())->getMainProgram();
    auto* interpolation =
        dynamic_cast<ZUtils::InterpolateExpressionAST*>(program->findObject("a")->findProperty("p")->expression);
    ASSERT_NE(nullptr, interpolation);
    std::string keys;
    int k = 0;
    for (ZUtils::InterpolationKey* key = interpolation->first; key; key = key->next, ++k) {
      auto* value = dynamic_cast<ZUtils::NumberExpressionAST*>(key->value);
      ASSERT_NE(nullptr, value);
      keys += (k ? " " : "") + num(p->getKeyTime(k)) + ":" + num(value->value);
    }
    EXPECT_EQ(p->getNumKeys(), k);
    EXPECT_EQ(c.keys, keys);
  }
}

TEST(ParserDriver, SameFileTwiceWithoutClearIsANoOpAndClearMakesItAFirstParse) {
  SceneDir dir;
  const std::string f = dir.write("a.scn", "Node a { p = 1; }\nNode b { q = a.p; }\n");
  ParserPtr parser = makeParser();
  ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false));
  ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false));
  EXPECT_EQ(2, parser->getNumObjects());
  EXPECT_EQ("", listObjects(*parser, 1));
  EXPECT_EQ("", listObjects(*parser, 2));
  EXPECT_EQ(0, parser->findObject("a")->findProperty("p")->getNumKeys());

  parser->clear();
  EXPECT_EQ(0, parser->getNumObjects());
  ObjectList none;
  for (int mode : {0, 1, 2}) EXPECT_EQ(0, parser->enumObjects(none, mode));
  EXPECT_EQ(nullptr, parser->findObject("a"));
  EXPECT_EQ(0, ZUtils::liveObjectHandles());
  EXPECT_EQ(0, ZUtils::livePropertyHandles());

  ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false));
  EXPECT_EQ("Node a, Node b", listObjects(*parser, 1));
  EXPECT_EQ("1", eval(*parser, "b", "q"));
}

// Long strings and encoded lists stay in their file until first evaluated:
// later parses, failed ones included, must leave the earlier files readable.
TEST(ParserDriver, LiteralsOfEarlierFilesReadBackAfterLaterParses) {
  SceneDir dir;
  const std::string longText(5000, 'x');
  const int faces[3] = {4, 5, 6};
  const std::string f1 = dir.write("f1.scn", "Node a {\n  s = \"" + longText + "\";\n  f = ListIntHex(\"" +
                                                 hexBytes(bytesOf(faces, 3)) + "\");\n}\n");
  const std::string f2 = dir.write("f2.scn", "#time 2\nNode b { s = \"" + std::string(3000, 'y') + "\"; }\n");
  const std::string bad = dir.write("bad.scn", "Node c { p = ; }\n");
  ParserPtr parser = makeParser();
  ASSERT_EQ(1, parser->parseFile(f1.c_str(), nullptr, nullptr, false));
  ASSERT_EQ(1, parser->parseFile(f2.c_str(), nullptr, nullptr, false)) << text(parser->getErrorInfo().message);
  EXPECT_EQ(0, parser->parseFile(bad.c_str(), nullptr, nullptr, false));
  EXPECT_EQ(0, parser->parseFile(dir.path("absent.scn").c_str(), nullptr, nullptr, false));
  EXPECT_EQ("\"" + longText + "\"", eval(*parser, "a", "s"));
  EXPECT_EQ("ints(4 5 6)", eval(*parser, "a", "f"));
  EXPECT_EQ("\"" + std::string(3000, 'y') + "\"", eval(*parser, "b", "s"));
}

TEST(ParserDriver, EnumerationStopsAtTheFirstZero) {
  SceneDir dir;
  const std::string f = dir.write("a.scn", "A a { x = 1; y = 2; }\nA b {}\nA c {}\n");
  ParserPtr parser = makeParser();
  ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false));
  ObjectList once(1);
  EXPECT_EQ(1, parser->enumObjects(once, 0));
  ObjectList twice(2);
  EXPECT_EQ(2, parser->enumObjects(twice, 1));

  class StopAtOnce : public ZUtils::EnumPropCallback {
   public:
    int call(ZUtils::Property*) override { return 0; }
  } stop;
  EXPECT_EQ(1, parser->findObject("a")->enumProperties(stop));
  EXPECT_EQ(0, parser->findObject("b")->enumProperties(stop));
  EXPECT_EQ(0, parser->findObject("b")->getNumProperties());
  EXPECT_EQ(nullptr, parser->findObject("b")->findProperty("x"));
}

TEST(ParserDriver, PrefixJoinsDefinedAndReferencedNames) {
  SceneDir dir;
  const std::string f = dir.write("a.scn", "Node box { p = 1; q = box.p; g = box; }\n");
  for (bool suffix : {false, true}) {
    ParserPtr parser = makeParser();
    ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, "p_", suffix));
    const char* name = suffix ? "boxp_" : "p_box";
    ASSERT_NE(nullptr, parser->findObject(name));
    EXPECT_EQ(nullptr, parser->findObject("box"));
    EXPECT_EQ("1", eval(*parser, name, "q"));
    EXPECT_EQ(std::string("object Node ") + name, eval(*parser, name, "g"));
  }
}

struct FailureCase {
  const char* name;
  std::string content;  // empty: the file does not exist
  std::string message;
  int line;
};

TEST(ParserDriver, FailedFirstParseLeavesTheParserEmpty) {
  const FailureCase cases[] = {
      {"missing file", "", "", -1},
      {"syntax error", "Node a { p = 1; }\nNode b { p = ; }", "", 2},
      {"missing object", "Node a { p = nothing.q; }\n", "Could not find nothing object.", 0},
      {"missing property", "Node a { p = a.q; }\n", "Could not find q property of object a", 0},
      {"key time fails", "Node a { p = interpolate((1 + \"s\", 1)); }\n", "", 0},
      {"token too long", "Node a { p = 1; }\nNode " + std::string(SceneLexer::kMaxTokenLength + 1, 'b') + " {}\n",
       "Token longer than 1048576 characters", 2},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    SceneDir dir;
    const std::string f = c.content.empty() ? dir.path("absent.scn") : dir.write("a.scn", c.content);
    ParserPtr parser = makeParser();
    EXPECT_EQ(0, parser->parseFile(f.c_str(), nullptr, nullptr, false));
    const ZUtils::ErrorInfo e = parser->getErrorInfo();
    EXPECT_FALSE(e.message.empty());
    if (!c.message.empty()) {
      EXPECT_EQ(c.message, text(e.message));
    }
    if (c.line >= 0) {
      EXPECT_EQ(c.line, e.line);
    }
    EXPECT_EQ(0, parser->getNumObjects());
    EXPECT_EQ(nullptr, parser->findObject("a"));
    EXPECT_EQ(0, ZUtils::liveObjectHandles());
    // The next successful parse is a first parse.
    const std::string good = dir.write("good.scn", "Node g { p = 1; }\n");
    ASSERT_EQ(1, parser->parseFile(good.c_str(), nullptr, nullptr, false));
    EXPECT_EQ("Node g", listObjects(*parser, 1));
    EXPECT_EQ("", listObjects(*parser, 2));
    EXPECT_EQ(0, parser->findObject("g")->findProperty("p")->getNumKeys());
  }
}

TEST(ParserDriver, FailedLaterParseKeepsTheState) {
  SceneDir dir;
  const std::string f1 = dir.write("f1.scn", "Node a { p = 1; }\n");
  const std::string f2 = dir.write("f2.scn", "Node a { p = 2; }\nNode b {}\n");
  const std::string bad[] = {
      dir.write("bad1.scn", "Node a { p = 3; }\nNode c { q = a.p; r = ; }\n"),
      dir.write("bad2.scn", "Node a { p = 3; }\nNode c { q = elsewhere.p; }\n"),
      dir.write("bad3.scn", "Node a { p = interpolate((a.p, 1)); }\n"),
      dir.path("absent.scn"),
  };
  ParserPtr parser = makeParser();
  ASSERT_EQ(1, parser->parseFile(f1.c_str(), nullptr, nullptr, false));
  ASSERT_EQ(1, parser->parseFile(f2.c_str(), nullptr, nullptr, false));
  for (const std::string& f : bad) {
    SCOPED_TRACE(f);
    EXPECT_EQ(0, parser->parseFile(f.c_str(), nullptr, nullptr, false));
    EXPECT_FALSE(parser->getErrorInfo().message.empty());
    EXPECT_EQ(2, parser->getNumObjects());
    EXPECT_EQ("Node b", listObjects(*parser, 1));
    EXPECT_EQ("Node a", listObjects(*parser, 2));
    EXPECT_EQ(2, parser->findObject("a")->findProperty("p")->getNumKeys());
    EXPECT_EQ(nullptr, parser->findObject("c"));
  }
}

// A failed parse leaves no file half read: parsing the same file again fails
// the same way, and once the file is mended it parses whole.
TEST(ParserDriver, FailedParseLeavesNothingForTheNextParseOfTheFile) {
  struct Case {
    const char* name;
    const char* main;
    const char* include;  // inc.scn
    int line;             // of the error (the line reading stopped at), in the file named by errorFile
    const char* errorFile;
  };
  const Case cases[] = {
      {"syntax error", "Node a { p = 1; }\nNode b { p = 1 2; }\nNode c { p = 3; }\n", "", 2, "main.scn"},
      {"syntax error in an include", "Node a { p = 1; }\n#include \"inc.scn\"\nNode c { p = 3; }\n",
       "Node b { p = 2; }\nNode d { p = ( ; }\nNode e { p = 5; }\n", 3, "inc.scn"},
      {"unresolved reference", "Node a { p = 1; }\nNode b { p = nothing.q; }\nNode c { p = 3; }\n", "", 0, nullptr},
  };
  const std::string mended = "Node a { p = 1; }\nNode b { p = 2; }\nNode c { p = 3; }\n";
  for (const Case& c : cases) {
    for (bool later : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (later ? ", later parse" : ", first parse"));
      SceneDir dir;
      const std::string f = dir.write("main.scn", c.main);
      dir.write("inc.scn", c.include);
      ParserPtr parser = makeParser();
      if (later) {
        ASSERT_EQ(1, parser->parseFile(dir.write("other.scn", "Node o {}\n").c_str(), nullptr, nullptr, false));
      }
      const int before = parser->getNumObjects();
      ASSERT_EQ(0, parser->parseFile(f.c_str(), nullptr, nullptr, false));
      const ZUtils::ErrorInfo first = parser->getErrorInfo();
      EXPECT_EQ(c.line, first.line);
      if (c.errorFile) {
        EXPECT_EQ(ptest::winPath(dir.path(c.errorFile)), ptest::winPath(text(first.file)));
      }
      for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(0, parser->parseFile(f.c_str(), nullptr, nullptr, false));
        const ZUtils::ErrorInfo e = parser->getErrorInfo();
        EXPECT_EQ(text(first.message), text(e.message));
        EXPECT_EQ(first.line, e.line);
        EXPECT_EQ(text(first.file), text(e.file));
        EXPECT_EQ(before, parser->getNumObjects());
      }
      dir.write("main.scn", mended);
      ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false)) << text(parser->getErrorInfo().message);
      EXPECT_EQ("Node a, Node b, Node c", listObjects(*parser, 1));
      EXPECT_EQ("2", eval(*parser, "b", "p"));
    }
  }
}

// Lowers this process's limit on open files so that only `spare` more
// descriptors can be opened, until restore() or the end of the object. (The
// sanitizers' runtime needs a descriptor or two for some of its checks: a
// test leaves it some, or restores the limit before they run.)
class DescriptorLimit {
 public:
  explicit DescriptorLimit(int spare) : saved_{} {
    getrlimit(RLIMIT_NOFILE, &saved_);
    std::set<int> used;
    if (DIR* d = opendir("/proc/self/fd")) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') used.insert(std::atoi(e->d_name));
      used.erase(dirfd(d));
      closedir(d);
    }
    // New descriptors take the lowest free numbers, which must stay below the limit.
    int limit = 0;
    for (int free = 0; free < spare; ++limit)
      if (!used.count(limit)) ++free;
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(limit);
    lowered_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() { restore(); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;
  bool lowered() const { return lowered_; }
  void restore() {
    if (lowered_) setrlimit(RLIMIT_NOFILE, &saved_);
    lowered_ = false;
  }

 private:
  rlimit saved_;
  bool lowered_ = false;
};

// Leaves no descriptor to spare once the first file is open, and gives them
// back at the first message.
class ExhaustingLog : public ProgressLog {
 public:
  void setProgressTotal(uint64_t) override {}
  void setProgressDone(uint64_t) override {}
  void setFileName(const char*) override {}
  void startProgress() override {
    if (!limit) limit.reset(new DescriptorLimit(0));
  }
  void endProgress() override {}
  void info(const char* format, ...) override {
    if (limit) limit->restore();
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    messages.push_back(text);
  }
  std::unique_ptr<DescriptorLimit> limit;
  std::vector<std::string> messages;
};

// A scene of many more includes than the process may hold files open: each
// is read, and strings longer than the lexer keeps are read back from their
// files afterwards. An include that is there but cannot be opened fails the
// parse instead of being taken for a missing file.
TEST(ParserDriver, IncludesBeyondTheOpenFileLimit) {
  SceneDir dir;
  const int n = 300;
  std::string main;
  auto longText = [](int i) { return std::string(1100, static_cast<char>('a' + i % 26)) + std::to_string(i); };
  for (int i = 0; i < n; ++i) {
    const std::string name = "n" + std::to_string(i);
    dir.write(name + ".scn", "Node " + name + " { s = \"" + longText(i) + "\"; }\n");
    main += "#include \"" + name + ".scn\"\n";
  }
  const std::string f = dir.write("main.scn", main + "Node last {}\n");
  ParserPtr parser = makeParser();
  {
    DescriptorLimit limit(32);
    ASSERT_TRUE(limit.lowered());
    ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false)) << text(parser->getErrorInfo().message);
    EXPECT_EQ(n + 1, parser->getNumObjects());
    for (int i = 0; i < n; i += 7)
      EXPECT_EQ("\"" + longText(i) + "\"", eval(*parser, ("n" + std::to_string(i)).c_str(), "s"));
    EXPECT_LE(static_cast<ZUtils::ParserImpl&>(*parser).getPreprocessor().getOpenStreamCount(),
              Preprocessor::kMaxOpenFinished + 1);
  }
  parser->clear();
  ExhaustingLog log;
  EXPECT_EQ(0, parser->parseFile(f.c_str(), &log, nullptr, false));
  ASSERT_TRUE(log.limit);
  EXPECT_FALSE(log.limit->lowered());
  const std::string message = "Cannot open file \"" + ptest::winPath(dir.path("n0.scn")) + "\"";
  EXPECT_EQ(std::vector<std::string>{message}, log.messages);
  const ZUtils::ErrorInfo e = parser->getErrorInfo();
  EXPECT_EQ(message, text(e.message));
  // The path the reason quotes is kept as a value: shown as this system writes it.
  EXPECT_EQ("Cannot open file \"" + dir.path("n0.scn") + "\"", ZUtils::shownMessage(e.message, e.quotedPath));
  EXPECT_EQ(f, text(e.file));
  EXPECT_EQ(2, e.line);
  EXPECT_EQ(0, parser->getNumObjects());
}

TEST(ParserDriver, ForwardReferenceResolvesAndReferencesOfEarlierParsesFail) {
  SceneDir dir;
  const std::string f1 = dir.write("f1.scn", "Node a { q = b.p; }\nNode b { p = Vector(1, 2, 3); }\n");
  const std::string f2 = dir.write("f2.scn", "Node c { r = b.p; }\n");
  ParserPtr parser = makeParser();
  ASSERT_EQ(1, parser->parseFile(f1.c_str(), nullptr, nullptr, false));
  EXPECT_EQ("vector(1 2 3)", eval(*parser, "a", "q"));
  EXPECT_EQ(0, parser->parseFile(f2.c_str(), nullptr, nullptr, false));
  EXPECT_EQ("Could not find b object.", text(parser->getErrorInfo().message));
  EXPECT_EQ(0, parser->getErrorInfo().line);
}

TEST(ParserDriver, EvaluationErrorsAreReportedWithTheDefinition) {
  SceneDir dir;
  const std::string f = dir.write("a.scn",
                                  "Node a {\n"
                                  "  ok = 1;\n"
                                  "  bad = 1 + \"text\";\n"
                                  "  self = a.self;\n"
                                  "  idx = a.ok[2];\n"
                                  "}\n");
  ParserPtr parser = makeParser();
  ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false));
  ZUtils::Object* a = parser->findObject("a");
  for (const char* name : {"bad", "self", "idx"}) {
    SCOPED_TRACE(name);
    ZUtils::Property* p = a->findProperty(name);
    ZUtils::Value v(42.0);
    EXPECT_EQ(0, p->getValue(v, 0, 0));
    EXPECT_EQ(ZUtils::VALUE_NUMBER, v.getType());  // left alone
    EXPECT_EQ(42.0, v.getNumber());
    const ZUtils::ErrorInfo e = p->getErrorInfo();
    const std::string prefix = std::string("Property \"") + name + "\": ";
    EXPECT_EQ(prefix, text(e.message).substr(0, prefix.size()));
    EXPECT_GT(text(e.message).size(), prefix.size());
    EXPECT_NE(std::string::npos, text(e.file).find("a.scn"));
    EXPECT_EQ(std::string(name) == "bad" ? 3 : (std::string(name) == "self" ? 4 : 5), e.line);
    // The object's error mirrors the property's.
    ZUtils::Value w;
    EXPECT_EQ(0, a->getPropertyValue(name, w, 0));
    EXPECT_EQ(text(e.message), text(a->getErrorInfo().message));
    EXPECT_EQ(e.line, a->getErrorInfo().line);
  }
  // An unknown name leaves the object's error as it was.
  const std::string before = text(a->getErrorInfo().message);
  ZUtils::Value w;
  EXPECT_EQ(0, a->getPropertyValue("unknown", w, 0));
  EXPECT_EQ(before, text(a->getErrorInfo().message));
  // A success does not clear the error.
  EXPECT_EQ(1, a->getPropertyValue("ok", w, 0));
  EXPECT_EQ(before, text(a->getErrorInfo().message));
}

TEST(ParserDriver, SetValueReplacesTheExpression) {
  SceneDir dir;
  const std::string f = dir.write("a.scn", "Node a { p = interpolate((0, 1), (1, 2)); q = a.p; }\n");
  ParserPtr parser = makeParser();
  ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false));
  ZUtils::Property* p = parser->findObject("a")->findProperty("p");
  EXPECT_EQ(2, p->getNumKeys());
  EXPECT_EQ(1, p->setValue(ZUtils::Value(7.0)));
  EXPECT_EQ(0, p->getNumKeys());
  EXPECT_EQ("7", eval(*parser, "a", "q", 0.5));
  EXPECT_EQ(0, p->setValue(ZUtils::Value()));
  EXPECT_EQ("none", eval(*parser, "a", "p"));
}

TEST(ParserDriver, DestroyIgnoresNullAndReturnsEveryHandle) {
  destroySceneParser(nullptr);
  SceneDir dir;
  const std::string f = dir.write("a.scn", "Node a { p = 1; q = 2; }\nNode b { r = a.p; }\n");
  {
    ParserPtr parser = makeParser();
    ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false));
    EXPECT_EQ(2, ZUtils::liveObjectHandles());
    EXPECT_EQ(3, ZUtils::livePropertyHandles());
  }
  EXPECT_EQ(0, ZUtils::liveObjectHandles());
  EXPECT_EQ(0, ZUtils::livePropertyHandles());
}

}  // namespace

namespace {

// The fuzz seeds are scenes that parse (the merge seed in its parts), so that
// mutations start from deep inside the grammar and the evaluator.
TEST(ParserDriver, FuzzSeedsParse) {
  const std::string corpus = std::string(ZARN_SOURCE_DIR) + "/tests/parser/fuzz/corpus/";
  for (const char* seed : {"meshes.scn", "expressions.scn"}) {
    SCOPED_TRACE(seed);
    ParserPtr parser = makeParser();
    EXPECT_EQ(1, parser->parseFile((corpus + seed).c_str(), nullptr, nullptr, false))
        << text(parser->getErrorInfo().message) << " line " << parser->getErrorInfo().line;
    EXPECT_GE(parser->getNumObjects(), 2);
  }
}

}  // namespace

namespace {

// A chain of references to deeply nested expressions: each level is within
// the grammar's and the reference chain's limits, their product is not.
std::string deepChain(int properties, int depth) {
  std::string s = "Node a {\n";
  for (int i = 0; i < properties; ++i) {
    const std::string inner = i + 1 < properties ? "a.p" + std::to_string(i + 1) : "1";
    s += "  p" + std::to_string(i) + " = ";
    for (int d = 0; d < depth; ++d) s += "-(";
    s += inner + std::string(static_cast<size_t>(depth), ')') + ";\n";
  }
  return s + "}\n";
}

TEST(ParserDriver, EvaluationTooDeepFailsInsteadOfExhaustingTheStack) {
  SceneDir dir;
  const std::string f = dir.write("a.scn", deepChain(40, 990));
  ParserPtr parser = makeParser();
  ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false)) << text(parser->getErrorInfo().message);
  EXPECT_EQ("error: Property \"p0\": Expression nests too deeply to be evaluated.", eval(*parser, "a", "p0"));
  EXPECT_EQ("1", eval(*parser, "a", "p35"));  // 5 levels of 990 fit

  // Any evaluator is bounded, not only the one behind getValue.
  ZUtils::ProgramAST* program = static_cast<ZUtils::ParserImpl*>(parser.get())->getMainProgram();
  ZUtils::PropertyAST* p0 = program->findObject("a")->findProperty("p0");
  ZUtils::CalculationVisitor bare;
  ZUtils::Value v;
  try {
    bare.evaluate(*p0, v);
    ADD_FAILURE() << "evaluated";
  } catch (const ZUtils::InvalidOpException& e) {
    EXPECT_STREQ("Expression nests too deeply to be evaluated.", e.what());
  }

  // The same through the key sort of a parse.
  const std::string g = dir.write("b.scn", deepChain(40, 990) + "Node k { p = interpolate((a.p0, 1)); }\n");
  ParserPtr other = makeParser();
  EXPECT_EQ(0, other->parseFile(g.c_str(), nullptr, nullptr, false));
  EXPECT_EQ("Expression nests too deeply to be evaluated.", text(other->getErrorInfo().message));
}

// A host may evaluate on a thread with a 1 MB stack. Unoptimised and
// sanitizer builds have frames several times larger and get 16 MB.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZARN_LARGE_FRAMES 1
#endif
#endif
#if !defined(__OPTIMIZE__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZARN_LARGE_FRAMES 1
#endif
#ifdef ZARN_LARGE_FRAMES
const size_t kHostStack = size_t(16) << 20;
#else
const size_t kHostStack = size_t(1) << 20;
#endif

// Runs f on a thread of its own with the given stack (and the usual guard
// page under it, so that an overflow crashes the test).
void onThreadWithStack(size_t bytes, const std::function<void()>& f) {
  pthread_attr_t attr;
  ASSERT_EQ(0, pthread_attr_init(&attr));
  ASSERT_EQ(0, pthread_attr_setstacksize(&attr, bytes));
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(0, pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f)));
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Six properties in a chain, each nested 990 deep in the wrapper (%s stands
// for the inner expression), and z, a vector of zeros to index: more levels
// in all than an evaluation may take.
std::string deepWrapped(const std::string& wrapper) {
  std::string s = "Node a {\n  z = Vector(0, 0, 0);\n";
  for (int i = 0; i < 6; ++i) {
    std::string e = i + 1 < 6 ? "a.p" + std::to_string(i + 1) : "1";
    const size_t at = wrapper.find("%s");
    for (int d = 0; d < 990; ++d) e = wrapper.substr(0, at) + e + wrapper.substr(at + 2);
    s += "  p" + std::to_string(i) + " = " + e + ";\n";
  }
  return s + "}\n";
}

TEST(ParserDriver, EvaluationAtTheDepthBoundFitsAHostThreadStack) {
  const char* const wrappers[] = {
      "interpolate((0, %s), (1, 1))",
      "Vector(%s, 1, 1)",
      "Color(1, %s, 1)",
      "AColor(1, 1, 1, %s)",
      "Matrix(%s, Vector(0, 1, 0), Vector(0, 0, 1))",
      "Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), %s)",
      "uniform(1, %s)",
      "(1 + %s)",
      "a.z[%s]",
  };
  SceneDir dir;
  for (const char* wrapper : wrappers) {
    SCOPED_TRACE(wrapper);
    const std::string f = dir.write("deep.scn", deepWrapped(wrapper));
    ParserPtr parser = makeParser();
    ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false)) << text(parser->getErrorInfo().message);
    std::string result;
    onThreadWithStack(kHostStack, [&] { result = eval(*parser, "a", "p0", 0.5); });
    EXPECT_EQ("error: Property \"p0\": Expression nests too deeply to be evaluated.", result);
  }
  // A key time nested as deeply fails in the key sort of the parse itself.
  const std::string g = dir.write("keys.scn", deepWrapped("interpolate((%s, 1), (2, 2))"));
  ParserPtr parser = makeParser();
  int parsed = -1;
  onThreadWithStack(kHostStack, [&] { parsed = parser->parseFile(g.c_str(), nullptr, nullptr, false); });
  EXPECT_EQ(0, parsed);
  EXPECT_EQ("Expression nests too deeply to be evaluated.", text(parser->getErrorInfo().message));
}

}  // namespace
