// Each parse searches exactly the include folders set last on the parser.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "driver_util.h"

using namespace dtest;

TEST(ParserIncludePaths, EachParseSearchesOnlyTheListSetLast) {
  SceneDir dir;
  ASSERT_EQ(0, mkdir(dir.path("d1").c_str(), 0700));
  ASSERT_EQ(0, mkdir(dir.path("d2").c_str(), 0700));
  dir.write("d1/inc.scn", "Node fromD1 { x = 1; }\n");
  dir.write("d2/inc.scn", "Node fromD2 { x = 2; }\n");
  // The included files are not beside the main files: only the include
  // folders find them. A parser reads each file once, so every parse has a
  // main file and an included name of its own.
  auto mainFile = [&dir](int n, const std::string& included) {
    for (const char* d : {"d1", "d2"})
      dir.write(std::string(d) + "/" + included,
                "Node " + included.substr(0, included.size() - 4) + d + " { x = 1; }\n");
    return dir.write("main" + std::to_string(n) + ".scn", "#include \"" + included + "\"\n");
  };
  ParserPtr parser = makeParser();
  ASSERT_TRUE(parser);

  parser->setIncludePaths(dir.path("d1").c_str());
  ASSERT_EQ(1, parser->parseFile(mainFile(1, "inc.scn").c_str(), nullptr, nullptr, false))
      << text(parser->getErrorInfo().message);
  EXPECT_NE(nullptr, parser->findObject("incd1"));

  parser->setIncludePaths(dir.path("d2").c_str());
  ASSERT_EQ(1, parser->parseFile(mainFile(2, "inc.scn").c_str(), nullptr, nullptr, false))
      << text(parser->getErrorInfo().message);
  EXPECT_NE(nullptr, parser->findObject("incd2")) << "the folder of the earlier list was searched first";
  ASSERT_EQ(2, parser->getNumObjects());

  // With no list a missing include is skipped (and logged): nothing comes in.
  struct {
    const char* paths;
    const char* included;
  } cleared[] = {{nullptr, "none.scn"}, {"", "empty.scn"}};
  int n = 3;
  for (const auto& c : cleared) {
    SCOPED_TRACE(c.paths ? "empty list" : "null list");
    parser->setIncludePaths(c.paths);
    EXPECT_EQ(1, parser->parseFile(mainFile(n++, c.included).c_str(), nullptr, nullptr, false));
    EXPECT_EQ(2, parser->getNumObjects()) << "an earlier list was searched";
  }
}
