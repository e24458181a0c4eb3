#pragma once
// A file the demo writes whole or not at all. The text goes to a file
// without a name in the target's folder, which is given the target's name
// only once all of it was written and closed: a write that fails (a full
// disk, the size limit) or a run that is stopped, even by SIGKILL, leaves
// the target as it was and no file behind. A pipe or a device cannot be
// replaced by a rename and is written directly; a pipe is opened without
// waiting for a reader, and refused when it has none.
#include <sys/types.h>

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
  // The text goes to the target as it is written (a pipe, a device).
  bool writesDirectly() const { return direct_; }
  // Writes on until the first failure, which error() keeps; later writes do nothing.
  void write(const char* data, size_t size);
  // Closes the file and gives it the target's name; false (error() says
  // why, and the target is as it was) when any write, the close or the
  // rename failed.
  bool commit();
  // Drops what was written; the target is as it was.
  void discard();
  // The first failure, in words (the operating system's reason); empty while none.
  const std::string& error() const { return error_; }

 private:
  void fail();  // keeps errno's reason unless one is kept
  bool openPipeOrDevice(mode_t mode);
  bool openNamedTemporary();
  bool linkTemporary();

  std::string target_;    // the file that takes the text: the target, or the file its link names
  std::string dir_;       // the target's folder, with its '/'; empty for the current one
  std::string temp_;      // the name the text has before the target's; empty while it has none
  bool unnamed_ = false;  // the text is in a file without a name yet
  bool direct_ = false;   // the text goes to the target itself (a pipe, a device)
  int fd_ = -1;
  std::string error_;
};

}  // namespace zhost::cli
