#pragma once
// What the archive reader records while a load walks an archive and its
// voxels are built: each failed read turns into an invalid object or an
// empty sample below, and only the archive's error log keeps why. This says
// each of those reasons once on the debugger output, naming the file and
// the object that was being read, and tells when the archive became
// unreadable meanwhile (its HDF5 reader ended on it), so that the file
// answers as its next load would instead of with what arrived before.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

#include "abc/abc/archive.h"

class ArchiveReadErrors {
 public:
  // Starts on a newly opened archive of the file fileName (as the reader
  // opened it); an invalid one says why it could not be opened.
  void start(const zabc::Abc::IArchive& archive, const std::string& fileName);
  // Forgets the archive (the file is closed).
  void clear();

  // Whether reads failed since the last report (cheap: a count).
  bool pending();
  // Says the reasons recorded since the last call that were not said yet,
  // as met while reading object (a full name; empty when no one object was
  // read). True when some read failed since the last call.
  bool report(const std::string& object);
  // True when the archive became unreadable during this load: it would not
  // open again (the next load fails), said once with why.
  bool lost();
  // Says why what the reader read of object (a full name) was left out of
  // a build (counts that disagree, an index past its values), once per
  // object and reason while the archive is open: the reader took the bytes
  // as they are, so its own log holds no reason. Up to kMaxRefusalsSaid of
  // them; a file with more bad objects than that has said enough.
  void refuse(const std::string& object, const std::string& reason);
  static constexpr size_t kMaxRefusalsSaid = 64;

 private:
  // With mutex_ held.
  void say(const std::string& object, const std::string& text);

  std::mutex mutex_;
  zabc::Abc::IArchive archive_;
  std::string fileName_;
  uint64_t errorsSeen_ = 0;
  size_t textsSaid_ = 0;
  uint64_t errorsCheckedForLoss_ = 0;
  bool lost_ = false;
  std::unordered_set<std::string> refusals_;
};
