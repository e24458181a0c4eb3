// Names from an archive in the load's messages: an archive whose objects
// are named with escape sequences and a right-to-left override, read past
// the reader's depth limit, is said to be read in part with those names
// (and the file's own, which a scene named) shown with each control and
// format character as '?'.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "tests/abc/ogawa_writer.h"
#include "tests/abc/text_checks.h"
#include "tests/common/debug_lines.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

TEST(AlembicShownNames, TheLoadsMessagesShowNamesFromTheFileWithoutControls) {
  // 300 levels of one object each, past the reader's 256.
  abctest::InstanceTree tree;
  std::string path;
  for (int k = 0; k < 300; ++k) {
    path += "/x\x1b[2J\xe2\x80\xae";
    tree.add(path);
  }
  tree.addTriangle(path + "/tri");
  const std::vector<unsigned char> bytes = tree.bytes();
  const ztest::TempDir dir("alembicmesh_shown_names");
  const std::string file = dir.file("scene\x1b]0;owned\x07.abc");
  ASSERT_TRUE(ztest::writeFile(file, std::string(bytes.begin(), bytes.end())));

  ztest::DebugLines debug;
  AlembicMeshFile f;
  EXPECT_EQ(f.loadFile(file.c_str()), 0);
  const std::string shownFile = dir.file("scene?]0;owned?.abc");
  const std::vector<std::string> said = debug.starting("Alembic archive \"" + shownFile + "\", object /x?[2J?/x?[2J?/");
  ASSERT_EQ(said.size(), 1u) << testing::PrintToString(debug.lines());
  EXPECT_NE(said[0].find("Group nesting deeper than 256 groups"), std::string::npos) << said[0];
  for (const std::string& line : debug.lines()) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    EXPECT_TRUE(abctest::isUtf8(text)) << testing::PrintToString(text);
    EXPECT_EQ(abctest::firstControl(text), "") << testing::PrintToString(text);
  }
}
