#include "alembicmesh/file/archive_read_errors.h"

#include <vector>

#include "abc/factory/i_factory.h"
#include "base/debug_printf.h"
#include "text/shown_text.h"

namespace {

// Reasons the HDF5 client gives already name the archive in this form.
bool namesArchive(const std::string& text) { return text.rfind("HDF5 archive \"", 0) == 0; }

// A line of the debugger output holds 511 characters: a long part (a path
// hundreds of objects deep) keeps its two ends, so that the file, the
// object and the reason all show (ztext::shownTextWithin). Each part is
// shown by the tree's rule: names come from the file.
constexpr size_t kMostOfFile = 150;
constexpr size_t kMostOfObject = 100;
constexpr size_t kMostOfReason = 200;

}  // namespace

void ArchiveReadErrors::start(const zabc::Abc::IArchive& archive, const std::string& fileName) {
  std::lock_guard<std::mutex> hold(mutex_);
  archive_ = archive;
  fileName_ = fileName;
  errorsSeen_ = 0;
  textsSaid_ = 0;
  errorsCheckedForLoss_ = 0;
  lost_ = false;
  refusals_.clear();
  if (archive_.valid()) return;
  // Why it could not be opened (a damaged file, an HDF5 server that could
  // not run or read it).
  for (const std::string& text : archive_.getErrorTexts()) {
    if (namesArchive(text))
      debugPrintf("%s\n", text.c_str());
    else
      debugPrintf("Alembic archive \"%s\" could not be opened: %s\n",
                  ztext::shownTextWithin(fileName_, kMostOfFile).c_str(),
                  ztext::shownTextWithin(text, kMostOfReason).c_str());
  }
  archive_ = zabc::Abc::IArchive();
}

void ArchiveReadErrors::clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  archive_ = zabc::Abc::IArchive();
  refusals_.clear();
}

void ArchiveReadErrors::say(const std::string& object, const std::string& text) {
  const std::string file = ztext::shownTextWithin(fileName_, kMostOfFile),
                    reason = ztext::shownTextWithin(text, kMostOfReason);
  if (object.empty())
    debugPrintf("Alembic archive \"%s\": %s\n", file.c_str(), reason.c_str());
  else
    debugPrintf("Alembic archive \"%s\", object %s: %s\n", file.c_str(),
                ztext::shownTextWithin(object, kMostOfObject).c_str(), reason.c_str());
}

bool ArchiveReadErrors::pending() {
  std::lock_guard<std::mutex> hold(mutex_);
  return archive_.valid() && archive_.getNumErrors() != errorsSeen_;
}

bool ArchiveReadErrors::report(const std::string& object) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!archive_.valid()) return false;
  const uint64_t errors = archive_.getNumErrors();
  if (errors == errorsSeen_) return false;
  errorsSeen_ = errors;
  // The log keeps each distinct text once, in the order first met: what
  // is past the texts said so far is new.
  const std::vector<std::string> texts = archive_.getErrorTexts();
  for (; textsSaid_ < texts.size(); ++textsSaid_) say(object, texts[textsSaid_]);
  return true;
}

bool ArchiveReadErrors::lost() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (lost_) return true;
  if (!archive_.valid()) return false;
  // Asked again only after further reads failed.
  const uint64_t errors = archive_.getNumErrors();
  if (errors == errorsCheckedForLoss_) return false;
  errorsCheckedForLoss_ = errors;
  // Only a reader that ended makes a sound archive fail to open again; a
  // damaged part read as damaged leaves it opening as before.
  zabc::AbcCoreFactory::IFactory factory;
  zabc::AbcCoreFactory::IFactory::CoreType core;
  const zabc::Abc::IArchive again = factory.getArchive(fileName_, core);
  if (again.valid()) return false;
  lost_ = true;
  const std::string why = again.getErrorText();
  if (namesArchive(why))
    debugPrintf("%s\n", why.c_str());
  else
    debugPrintf("Alembic archive \"%s\" became unreadable: %s\n",
                ztext::shownTextWithin(fileName_, kMostOfFile).c_str(),
                ztext::shownTextWithin(why, kMostOfReason).c_str());
  return true;
}

void ArchiveReadErrors::refuse(const std::string& object, const std::string& reason) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!archive_.valid() || refusals_.size() >= kMaxRefusalsSaid) return;
  if (!refusals_.insert(object + '\n' + reason).second) return;
  say(object, reason);
}
