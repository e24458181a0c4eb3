#pragma once
// Private folders for a test's files, removed when the test is done with
// them.

#include <string>

namespace ztest {

// A fresh folder with a unique name below parent (the system's temporary
// folder by default), removed with all it holds when the object goes.
// Throws std::runtime_error when the folder cannot be made.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "zarn_test", const std::string& parent = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of an entry of the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A TempDir that is the working folder while it lives: relative paths land
// in it. The previous working folder is restored before the folder goes.
// Throws std::runtime_error when either folder cannot be entered.
class TempCwd : public TempDir {
 public:
  explicit TempCwd(const std::string& prefix = "zarn_test");
  ~TempCwd();

 private:
  std::string previous_;
};

}  // namespace ztest
