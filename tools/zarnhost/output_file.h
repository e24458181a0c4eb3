#pragma once
// A file the demo writes whole or not at all. The text goes to a temporary
// file beside the target, which takes the target's name only once all of it
// was written and closed: a write that fails (a full disk) leaves the target
// as it was, and a target that is also an input (the scene itself) is read
// whole before it is replaced. A target that is not a regular file (a
// device, a pipe) cannot be replaced by a rename and is written directly.
#include <cstddef>
#include <string>

namespace zhost::cli {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // discards what was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Starts the file; false (error() says why) when it cannot be made.
  bool open(const std::string& target);
  bool isOpen() const { return fd_ >= 0; }
  // Writes on until the first failure, which error() keeps; later writes do nothing.
  void write(const char* data, size_t size);
  // Closes the file and gives it the target's name; false (error() says
  // why, and the target is as it was) when any write, the close or the
  // rename failed.
  bool commit();
  // The first failure, in words (the operating system's reason); empty while none.
  const std::string& error() const { return error_; }

 private:
  void fail();  // keeps errno's reason unless one is kept
  void discard();

  std::string target_;  // the file that takes the text: the target, or the file its link names
  std::string temp_;    // where the text is written; empty when that is the target
  int fd_ = -1;
  std::string error_;
};

}  // namespace zhost::cli
