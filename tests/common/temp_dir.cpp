#include "tests/common/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace ztest {

TempDir::TempDir(const std::string& prefix, const std::string& parent) {
  std::error_code ec;
  const fs::path base = parent.empty() ? fs::temp_directory_path(ec) : fs::path(parent);
  if (ec) throw std::runtime_error("no temporary folder: " + ec.message());
  // mkdtemp picks the name and makes the folder in one step, so two tests
  // never share a folder however they run.
  std::string pattern = (base / (prefix + "_XXXXXX")).string();
  if (!::mkdtemp(&pattern[0])) throw std::runtime_error("cannot make " + pattern + ": " + std::strerror(errno));
  // Spelled as the system reports the working folder inside it (no link,
  // no "." or ".."), so that tests may compare the two.
  std::error_code linkError;
  const fs::path real = fs::canonical(pattern, linkError);
  path_ = linkError ? pattern : real.string();
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (ec) std::fprintf(stderr, "could not remove %s: %s\n", path_.c_str(), ec.message().c_str());
}

TempCwd::TempCwd(const std::string& prefix) : TempDir(prefix) {
  std::error_code ec;
  previous_ = fs::current_path(ec).string();
  if (ec) throw std::runtime_error("no working folder: " + ec.message());
  fs::current_path(path(), ec);
  if (ec) throw std::runtime_error("cannot enter " + path() + ": " + ec.message());
}

TempCwd::~TempCwd() {
  std::error_code ec;
  fs::current_path(previous_, ec);
  if (ec) std::fprintf(stderr, "could not return to %s: %s\n", previous_.c_str(), ec.message().c_str());
}

}  // namespace ztest
