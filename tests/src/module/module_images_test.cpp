// The module carries the image-file readers, hidden: each reader is defined
// in it as a local symbol (none is exported; tests/sdk pins the exports).
// That the module carrying them still leaves the process on unload is what
// module_unload_test and zarnhost's list test check.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/common/run_program.h"
#include "tests/src/plugin_fixture.h"

using srctest::modulePath;

namespace {

// Name -> nm type letter of the module's defined symbols (its full symbol
// table, not the dynamic one); false when nm cannot run.
bool definedSymbols(std::set<std::string>& rows) {
  const ztest::ProgramRun nm = ztest::runProgram("nm", {"-C", "--defined-only", modulePath()});
  if (!nm.started || nm.exitCode != 0) return false;
  std::istringstream lines(nm.out);
  for (std::string s; std::getline(lines, s);) {
    // "ADDRESS TYPE NAME"
    const size_t a = s.find(' ');
    if (a == std::string::npos || a + 3 > s.size()) continue;
    rows.insert(s.substr(a + 1));
  }
  return !rows.empty();
}

}  // namespace

TEST(ModuleImages, EveryReaderIsCarriedAsALocalSymbol) {
  std::set<std::string> rows;
  if (!definedSymbols(rows)) GTEST_SKIP() << "nm (binutils) could not read " << modulePath();
  const char* const readers[] = {"loadPNG", "loadJPEG", "loadTIFF", "loadEXR", "loadHDR",
                                 "loadSGI", "loadPIC",  "loadBMP",  "loadTGA", "loadDDS"};
  for (const char* r : readers) {
    const std::string signature = std::string(r) + "(char const*, BitmapReceiver*, ImageFileInfo*)";
    EXPECT_TRUE(rows.count("t " + signature)) << signature << " is not defined locally in the module";
    EXPECT_FALSE(rows.count("T " + signature)) << signature << " is global";
  }
}
