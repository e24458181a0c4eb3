#pragma once
// Helpers shared by the parser tests: a private temporary folder, files
// written into it, and reading the preprocessor's output.

#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>

#include "parser/preprocessor.h"

namespace ptest {

// A fresh folder below /tmp, removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/zarn_parser_XXXXXX";
    char* p = mkdtemp(tmpl);
    path_ = p ? p : "";
  }
  ~TempDir() {
    if (!path_.empty()) {
      std::string cmd = "rm -rf '" + path_ + "'";
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
    }
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& content) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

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
