#pragma once
// A file the demo writes whole or not at all. The text goes to a file
// without a name in the target's folder, which is given the target's name
// only once all of it was written and closed: a write that fails (a full
// disk, the size limit) or a run that is stopped, even by SIGKILL, leaves
// the target as it was and no file behind. A pipe or a device cannot be
// replaced by a rename and is written directly; a pipe is opened without
// waiting for a reader, and refused when it has none. A file the process
// already writes (its standard output or error, by any name, or the
// descriptor that /proc/self/fd/N names) is written through, where that
// stream stands, and never replaced.
//
// The target's name is resolved once, when it is opened: its links are
// followed to the name they lead to (which need not exist yet: a link
// stays a link, and the file it names is made), and its folder is held
// open, so that what the run checks at its end and what the rename
// replaces are one file, wherever the links point by then; a folder no
// longer found by its name at the end (moved away, another put in its
// place) is refused, as the name the user gave no longer leads to it.
//
// From the open to the end, every signal whose default ends the process
// is caught (one the user set aside stays so): SIGPIPE is noted, so that
// a write to a reader that went away fails as a write and the run drops
// its file before it ends by that signal; any other removes the file's
// hidden name, where it has one, and then ends the run at its default.
#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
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
  // The text goes to the target as it is written (a pipe, a device, a stream of the process).
  bool writesDirectly() const { return direct_; }
  // The file the text replaces or goes to, as it is now (links not
  // followed; a stream of the process by its open file): false when
  // nothing is there, or the target is no file with a name (a pipe, a
  // device).
  bool replaces(struct stat* st) const;
  // Writes on until the first failure, which error() keeps; later writes
  // do nothing. Written directly, what was printed on standard output so
  // far goes first.
  void write(const char* data, size_t size);
  // Fails the file with a reason of the caller's (a target it must not
  // write); later writes do nothing.
  void refuse(const std::string& why);
  // All but giving the file the target's name: a file system that reports
  // a failed write only when the file is closed is asked (a file written
  // directly is closed), and the folder is checked to be still the one the
  // target's name leads to; false (error() says why) when anything failed
  // so far. Asked before the run says it wrote the file.
  bool finishWriting();
  // Gives the file the target's name, as the run's last act; false (error()
  // says why, and the target is as it was) when that failed.
  bool commit();
  // Drops what was written; the target is as it was.
  void discard();
  // The first failure, in words (the operating system's reason); empty while none.
  const std::string& error() const { return error_; }

  // Whether a SIGPIPE came while a file was open: a reader of standard
  // output or of the OBJ went away, or the run was told to stop.
  static bool pipeSignalled();

 private:
  void fail();  // keeps errno's reason unless one is kept
  // Whether target is a file the process writes already; fd_ then writes it, unless the copy failed.
  bool writeThroughStream(const std::string& target, const struct stat& st);
  bool openPipeOrDevice(mode_t mode);
  bool openInFolder(const struct stat* existing);
  bool openNamedTemporary();
  bool linkTemporary();
  std::string hiddenName(int attempt) const;

  std::string target_;          // the name the text takes: the target, or where its links lead
  std::string folder_;          // the target's folder, for messages
  std::string folderPath_;      // the target's folder as opened ("." for the current one)
  std::string name_;            // the target's name in its folder
  int dirFd_ = -1;              // the target's folder, held from the open to the rename
  size_t nameMax_ = NAME_MAX;   // the longest name the folder takes
  std::string temp_;            // the name the text has before the target's; empty while it has none
  bool unnamed_ = false;        // the text is in a file without a name yet
  bool direct_ = false;         // the text goes to the target itself (a pipe, a device, a stream)
  bool stream_ = false;         // the target is a file the process writes already
  bool signalsCaught_ = false;  // the handlers of this file are in place
  int fd_ = -1;
  std::string error_;
};

}  // namespace zhost::cli
