// A compressed scene file cut short (an interrupted copy or download) fails
// the parse with a message instead of reading as a shorter scene.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <string>

#include "driver_util.h"

using namespace dtest;

namespace {

const std::string kFirst = "Node a { p = 1; }\n";
const std::string kRest = "Node b { p = 2; }\n";

// The compressed scene "kFirst kRest", with a sync flush after kFirst. Its
// bytes up to the flush decompress to exactly the text of a valid scene.
std::string compressedScene(const std::string& path, size_t* atFlush) {
  gzFile gz = gzopen(path.c_str(), "wb");
  if (!gz) return std::string();
  const std::string head = std::string("PZFILESTREAM", 13) + kFirst;
  gzwrite(gz, head.data(), static_cast<unsigned>(head.size()));
  gzflush(gz, Z_SYNC_FLUSH);
  struct stat st;
  *atFlush = stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  gzwrite(gz, kRest.data(), static_cast<unsigned>(kRest.size()));
  gzclose(gz);
  FILE* f = std::fopen(path.c_str(), "rb");
  std::string raw;
  char buf[4096];
  size_t n;
  while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) raw.append(buf, n);
  if (f) std::fclose(f);
  return raw;
}

}  // namespace

TEST(CompressedScene, CutFileFailsTheParseWithAMessage) {
  SceneDir dir;
  size_t atFlush = 0;
  const std::string raw = compressedScene(dir.path("whole.scn"), &atFlush);
  ASSERT_GT(atFlush, 0u);
  ASSERT_GT(raw.size(), atFlush + 8);

  ParserPtr whole = makeParser();
  ASSERT_EQ(1, whole->parseFile(dir.path("whole.scn").c_str(), nullptr, nullptr, false));
  EXPECT_EQ(2, whole->getNumObjects());

  struct Case {
    const char* name;
    size_t keep;
  } cases[] = {
      {"cut where the first object ends", atFlush},
      {"cut inside the second object", atFlush + 4},
      {"check value missing", raw.size() - 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = dir.write("cut.scn", raw.substr(0, c.keep));
    ParserPtr parser = makeParser();
    EXPECT_EQ(0, parser->parseFile(cut.c_str(), nullptr, nullptr, false));
    EXPECT_EQ("Cannot read from file \"" + cut + "\"", text(parser->getErrorInfo().message));
    EXPECT_EQ(0, parser->getNumObjects());
  }
}

TEST(CompressedScene, CutIncludeFailsTheParseWithAMessage) {
  SceneDir dir;
  size_t atFlush = 0;
  const std::string raw = compressedScene(dir.path("whole.scn"), &atFlush);
  ASSERT_GT(atFlush, 0u);
  dir.write("part.scn", raw.substr(0, atFlush));
  const std::string main = dir.write("main.scn", "Node m { p = 0; }\n#include \"part.scn\"\nNode n { p = 4; }\n");
  ParserPtr parser = makeParser();
  EXPECT_EQ(0, parser->parseFile(main.c_str(), nullptr, nullptr, false));
  EXPECT_EQ("Cannot read from file \"" + ptest::winPath(dir.path("part.scn")) + "\"",
            text(parser->getErrorInfo().message));
  EXPECT_EQ(0, parser->getNumObjects());
}
