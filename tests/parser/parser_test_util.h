#pragma once
// Helpers shared by the parser tests: compressed scene files, Windows
// spellings of paths, and reading the preprocessor's output (temporary
// folders and plain files come from tests/common).

#include <zlib.h>

#include <string>

#include "parser/preprocessor.h"

namespace ptest {

// A compressed scene file: gzip of the 13-byte tag and the content.
inline void writeGzFile(const std::string& path, const std::string& content) {
  gzFile g = gzopen(path.c_str(), "wb");
  if (!g) return;
  gzwrite(g, "PZFILESTREAM", 13);
  if (!content.empty()) gzwrite(g, content.data(), static_cast<unsigned>(content.size()));
  gzclose(g);
}

// The path as the preprocessor's path helpers spell it (backslashes).
inline std::string winPath(std::string p) {
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// Everything the preprocessor delivers up to the end of the main file.
inline std::string drain(Preprocessor& pp) {
  std::string out;
  for (int c = pp.readPreprocessedChar(); c != -1; c = pp.readPreprocessedChar()) out.push_back(static_cast<char>(c));
  return out;
}

}  // namespace ptest
