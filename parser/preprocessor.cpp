#include "parser/preprocessor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/path_utils.h"
#include "base/prefault.h"
#include "base/streams/paes_file_stream.h"
#include "base/streams/pfile_stream.h"
#include "base/streams/pzfile_stream.h"
#include "parser/byte_count.h"
#include "parser/exceptions.h"

using ZUtils::changeDirToFile;
using ZUtils::CharString;
using ZUtils::getCurrentDir;
using ZUtils::getDirectory;
using ZUtils::InvalidSourceFile;
using ZUtils::isRelativePath;
using ZUtils::joinPath;
using ZUtils::normalizePath;
using ZUtils::openFile;
using ZUtils::PathEntry;
using ZUtils::pathEntry;

namespace {

const char kNoFile[] = "<nofile>";

// Smallest block of a file of known size, and the first block of a file of
// unknown size (compressed), which grows fourfold while reads fill it.
constexpr uint32_t kMinBuffer = 512;
constexpr uint32_t kFirstUnknownBuffer = 0x10000;

// What finding a file gives besides a path.
enum FindResult { kFound = 1, kAlreadyOpened = 0, kMissing = -1, kUnreadable = -2 };

// Whether a file that begins with these bytes may be a compressed stream
// file: gzip data, or (zlib passes other data through unchanged) the tag
// itself. Only such a file is opened through zlib to read its tag.
bool mayBeCompressed(const unsigned char* head, size_t n) {
  if (n >= 2 && head[0] == 0x1f && head[1] == 0x8b) return true;
  return n >= static_cast<size_t>(PZFileStream::kTagSize) &&
         std::memcmp(head, PZFileStream::kTag, PZFileStream::kTagSize) == 0;
}

// Whether a file that begins with these bytes may be an enciphered stream file.
bool mayBeEnciphered(const unsigned char* head, size_t n) { return n >= 4 && std::memcmp(head, "XAES", 4) == 0; }

// ZARN_CHDIR_ON_INCLUDE is read once per process.
bool isChdirOnInclude() {
  static const bool answer = [] {
    const char* v = std::getenv("ZARN_CHDIR_ON_INCLUDE");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return answer;
}

CharString joined(const char* a, const char* b, const char* c) {
  CharString s(a);
  s += b;
  s += c;
  return s;
}

}  // namespace

IncludeRecord::IncludeRecord()
    : stream(nullptr),
      size(0),
      includeFlag(0),
      encrypted(0),
      ended(0),
      time(0.0),
      line(0),
      consumed(0),
      buffer(nullptr),
      capacity(0),
      count(0),
      cursor(0) {}

IncludeRecord::~IncludeRecord() { delete[] buffer; }

Preprocessor::Preprocessor()
    : top_(nullptr),
      includeDirs_(100),
      parseBase_(0),
      previousTime_(0.0),
      currentTime_(0.0),
      log_(nullptr),
      current_(0),
      atLineStart_(1),
      keyGiven_(0) {
  std::memset(key_, 0, sizeof(key_));
}

Preprocessor::~Preprocessor() { reset(); }

void Preprocessor::setIncludePaths(const CharString& paths) {
  const char* p = paths.ptr();
  if (!p) return;
  char piece[512];
  int n = 0;
  for (; *p; ++p) {
    if (*p == ';') {
      piece[n] = 0;
      includeDirs_.append(CharString(piece));
      n = 0;
    } else if (n < 511) {
      piece[n++] = *p;
    }
  }
  if (n > 0) {
    piece[n] = 0;
    includeDirs_.append(CharString(piece));
  }
}

bool Preprocessor::open(const CharString& fileName, ProgressLog* log) {
  log_ = log;
  parseBase_ = stack_.size();
  parseOpened_.clear();
  firstSkipped_ = ZUtils::ErrorInfo();
  skippedIncludes_ = 0;
  return openIncludeFile(fileName, 0) == 1;
}

void Preprocessor::abandonParse() {
  while (stack_.size() > parseBase_) {
    PStream* s = stack_.back()->stream;
    finishTop();
    if (!s) continue;
    CriticalSectionGuard guard(lock_);
    openFinished_.erase(std::remove(openFinished_.begin(), openFinished_.end(), s), openFinished_.end());
    if (s->getOpenCount() != 0) s->close();
  }
  for (const std::string& key : parseOpened_) opened_.erase(key);
  parseOpened_.clear();
  atLineStart_ = 1;
}

CharString Preprocessor::getFileName() const { return top_ ? top_->name : CharString(kNoFile); }

CharString Preprocessor::getFileDirectory() const { return top_ ? top_->directory : CharString(kNoFile); }

// The set of opened files compares normal forms, so that one file reached
// under two spellings (beside the includer, through an include directory) is
// still opened once per parse.
std::string Preprocessor::fileKey(const char* path) { return normalizePath(path).text(); }

// Moves the top file's stream to the finished streams and drops its record.
void Preprocessor::finishTop() {
  IncludeRecord* r = stack_.back();
  if (r->stream) finished_.push_back(r->stream);
  r->stream = nullptr;
  delete r;
  stack_.pop_back();
  top_ = stack_.empty() ? nullptr : stack_.back();
}

// A stream whose file was read to its end joins the open finished streams;
// past the bound the one used least recently is closed.
void Preprocessor::retireStream(PStream* stream) {
  if (!stream || stream->getOpenCount() == 0) return;
  CriticalSectionGuard guard(lock_);
  useFinished(stream);
}

// Makes an open finished stream the one used most recently. Under the lock.
void Preprocessor::useFinished(PStream* stream) {
  openFinished_.erase(std::remove(openFinished_.begin(), openFinished_.end(), stream), openFinished_.end());
  openFinished_.push_back(stream);
  while (openFinished_.size() > static_cast<size_t>(kMaxOpenFinished)) {
    PStream* oldest = openFinished_.front();
    openFinished_.erase(openFinished_.begin());
    if (oldest->getOpenCount() != 0) oldest->close();
  }
}

uint64_t Preprocessor::getBufferBytes() const {
  uint64_t total = 0;
  for (const IncludeRecord* r : stack_) total += r->capacity;
  return total;
}

int Preprocessor::getOpenStreamCount() const {
  int n = 0;
  for (const IncludeRecord* r : stack_)
    if (r->stream && r->stream->getOpenCount() != 0) ++n;
  for (PStream* s : finished_)
    if (s->getOpenCount() != 0) ++n;
  return n;
}

void Preprocessor::reset() {
  while (!stack_.empty()) finishTop();
  {
    CriticalSectionGuard guard(lock_);
    openFinished_.clear();
  }
  for (PStream* s : finished_) {
    if (s->getOpenCount() != 0) s->close();
    delete s;
  }
  finished_.clear();
  opened_.clear();
  parseOpened_.clear();
  parseBase_ = 0;
}

// Opens the top stream on its first read and loads the next block. False at
// the end of the file.
bool Preprocessor::refill(IncludeRecord* r) {
  if (r->stream->getOpenCount() == 0) {
    // Without a key an enciphered file cannot be read at all: report it as
    // not openable rather than failing at its first block.
    if ((r->encrypted && !keyGiven_) || r->stream->open() != 0) {
      ZUtils::QuotedPath quoted;
      throw InvalidSourceFile(ZUtils::quotingPath("Cannot open file \"", r->name.ptr(), "\"", &quoted), quoted);
    }
    if (r->includeFlag) {
      previousTime_ = currentTime_;
      currentTime_ = r->time;
    }
    r->size = r->stream->getSize();
    if (log_) {
      log_->setFileName(r->name.ptr());
      log_->startProgress();
      log_->setProgressTotal(r->size > 0 ? static_cast<uint64_t>(r->size) >> 10 : 0);
    }
  }
  uint32_t wanted = r->capacity;
  if (!r->buffer) {
    // A file of known size gets a block of its size, so that it is still read
    // at once while a small file costs little.
    if (r->size < 0)
      wanted = kFirstUnknownBuffer;
    else
      wanted = r->size < kMinBuffer                   ? kMinBuffer
               : r->size > IncludeRecord::kBufferSize ? IncludeRecord::kBufferSize
                                                      : static_cast<uint32_t>(r->size);
  } else if (r->size < 0 && r->count == r->capacity && r->capacity < IncludeRecord::kBufferSize) {
    // Unknown size and the last read filled the block: take larger ones.
    wanted = std::min(r->capacity * 4, IncludeRecord::kBufferSize);
  }
  if (wanted != r->capacity) {
    unsigned char* grown = new unsigned char[wanted];
    // The read below fills the block: its pages are made present at once.
    ZUtils::prefaultForWrite(grown, wanted);
    delete[] r->buffer;
    r->buffer = grown;
    r->capacity = wanted;
  }
  r->count = 0;
  r->cursor = 0;
  uint32_t done = 0;
  if (r->stream->read(r->buffer, r->capacity, done) != 0)
    throw InvalidSourceFile(joined("Cannot read from file \"", r->name.ptr(), "\""));
  r->count = done > r->capacity ? r->capacity : done;
  return r->count != 0;
}

// One byte of the top file, with no directive or line handling.
int Preprocessor::advance() {
  IncludeRecord* r = top_;
  if (!r) return -1;
  if (r->cursor >= r->count && (r->ended || !refill(r))) {
    current_ = -1;
    return -1;
  }
  const int c = r->buffer[r->cursor++];
  const uint64_t consumed = ++r->consumed;
  if (log_ && (consumed & 1023) == 0) log_->setProgressDone(consumed >> 10);
  current_ = c;
  return c;
}

int Preprocessor::readSlow() {
  for (;;) {
    if (!top_) {
      current_ = -1;
      return -1;
    }
    const int c = advance();
    if (c == '#' && atLineStart_) {
      directive();
      continue;  // the character that ended the directive is not delivered
    }
    if (c == '\n') {
      ++top_->line;
      atLineStart_ = 1;
    } else if (c != ' ' && c != '\t') {
      atLineStart_ = 0;
    }
    if (c != -1) return c;

    if (log_) log_->endProgress();
    if (!top_->includeFlag) {
      // The main file's record stays until reset; its block is no longer
      // needed, and its stream stays only for reading text back.
      if (!top_->ended) {
        top_->ended = 1;
        delete[] top_->buffer;
        top_->buffer = nullptr;
        top_->capacity = top_->count = top_->cursor = 0;
        retireStream(top_->stream);
      }
      return -1;
    }
    PStream* finished = top_->stream;
    finishTop();
    retireStream(finished);
    atLineStart_ = 1;
    if (log_ && top_) {
      log_->setFileName(top_->name.ptr());
      log_->startProgress();
      log_->setProgressTotal(top_->size > 0 ? static_cast<uint64_t>(top_->size) >> 10 : 0);
      log_->setProgressDone(top_->consumed >> 10);
    }
  }
}

// The current character is a '#' at the start of a line: collect the rest of
// the line (at most 511 characters) and obey it.
void Preprocessor::directive() {
  char text[512];
  int n = 0;
  int c = current_;
  while (c != -1 && c != '\n' && c != '\r' && n < 511) {
    text[n++] = static_cast<char>(c);
    c = advance();
  }
  text[n] = 0;
  // Lines are counted at line feeds, as everywhere else: after a carriage
  // return the line feed that follows is delivered and counts the line, and
  // an overlong directive is cut while its line goes on as ordinary input.
  if (c == '\n') ++top_->line;
  if (!handleDirective(text)) throw InvalidSourceFile(joined("Syntax error in preprocessor directive \"", text, "\""));
}

int Preprocessor::handleDirective(const char* text) {
  if (text[0] != '#') return 0;
  const char* p = text + 1;
  if (std::strncmp(p, "include", 7) == 0) {
    p += 7;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '"') return 0;
    const char* start = p + 1;
    const char* end = std::strchr(start, '"');
    if (!end) return 0;
    const CharString name(start, static_cast<int>(end - start));
    if (stack_.size() - parseBase_ >= static_cast<size_t>(kMaxIncludeDepth))
      throw InvalidSourceFile(joined("Include depth exceeded at \"", name.text(), "\""));
    openIncludeFile(name, 1);  // a missing file is skipped; the error info keeps why
    return 1;
  }
  if (std::strncmp(p, "time", 4) == 0) {
    p += 4;
    while (*p == ' ' || *p == '\t') ++p;
    float v = 0.0f;
    if (std::sscanf(p, "%f", &v) != 1) return 0;
    previousTime_ = currentTime_;
    currentTime_ = static_cast<double>(v);
    return 1;
  }
  return 0;
}

int Preprocessor::openIncludeFile(const CharString& name, int includeFlag) {
  CharString path;
  ZUtils::ErrorInfo problem;
  FileHead head;
  const int found = findIncludeFile(name, includeFlag, path, problem, head);
  if (found == kAlreadyOpened) return 1;  // already read in this parse
  if (found != kFound) {
    errorInfo_.message = problem.message;
    errorInfo_.quotedPath = problem.quotedPath;
    errorInfo_.file = name;
    // A file that is not there is skipped; one that is there but cannot be
    // read as a scene file fails the parse, which would otherwise go on
    // without a part of the scene.
    if (includeFlag && log_) log_->info("%s", problem.message.text());
    if (includeFlag && found == kUnreadable) throw InvalidSourceFile(problem.message, problem.quotedPath);
    if (includeFlag && top_ && skippedIncludes_++ == 0) {
      firstSkipped_.file = top_->name;
      // The directive's line feed has been counted already.
      firstSkipped_.line = static_cast<int>(top_->line - (current_ == '\n' ? 1 : 0));
      firstSkipped_.message = problem.message;
      firstSkipped_.quotedPath = problem.quotedPath;
    }
    return 0;
  }

  IncludeRecord* r = new IncludeRecord();
  r->name = path;
  r->directory = getDirectory(path.ptr());
  r->includeFlag = includeFlag;
  r->time = currentTime_;
  r->line = 1;
  stack_.push_back(r);
  top_ = r;
  atLineStart_ = 1;

  PFileStream* s;
  if (mayBeCompressed(head.bytes, head.count) && PZFileStream::isPZFile(path.ptr())) {
    s = new PZFileStream();
  } else if (mayBeEnciphered(head.bytes, head.count) && PAESFileStream::isAESFile(path.ptr())) {
    PAESFileStream* aes = new PAESFileStream();
    if (keyGiven_) aes->initCipher(key_);
    r->encrypted = 1;
    s = aes;
  } else {
    s = new PFileStream();
  }
  r->stream = s;
  s->setFile(path.ptr(), PFileStream::kAccessRead, PFileStream::kShareRead, 0);

  if (isChdirOnInclude()) {
    char folder[1024];
    if (changeDirToFile(path.ptr(), folder, sizeof(folder)) && log_)
      log_->info("Current directory changed to \"%s\"", folder);
  }
  return 1;
}

// Each place the name may stand is asked for its attributes before anything
// is opened: a folder, a device or a pipe is passed over (opening a pipe
// would wait for a writer for ever), and a file that is there but does not
// open is an error rather than a missing file.
int Preprocessor::findIncludeFile(const CharString& name, int search, CharString& path, ZUtils::ErrorInfo& problem,
                                  FileHead& head) {
  // The reasons quote the path they name, which callers show in the form
  // the system writes paths in.
  auto quoting = [&problem](const char* head, const char* path, const char* tail) {
    problem.message = ZUtils::quotingPath(head, path, tail, &problem.quotedPath);
  };
  if (name.empty()) {
    quoting("No file \"", "", "\" exists");
    return kMissing;
  }
  CharString candidate;
  if (isRelativePath(name.ptr())) {
    const CharString current = getFileName();
    const CharString base = current.equals(kNoFile) ? getCurrentDir() : getDirectory(current.ptr());
    candidate = joinPath(base.ptr(), name.ptr());
  } else {
    candidate = name;
  }
  if (opened_.count(fileKey(candidate.ptr()))) return kAlreadyOpened;

  CharString found;
  CharString notRegular;
  const int places = search ? includeDirs_.count : 0;
  for (int i = -1; i < places && found.empty(); ++i) {
    CharString p = candidate;
    if (i >= 0) {
      p = includeDirs_[i];
      p += "/";
      p += name;
    }
    const PathEntry entry = pathEntry(p.ptr());
    if (entry == PathEntry::kMissing) continue;
    if (entry == PathEntry::kUnreadable) {
      quoting("Cannot open file \"", p.ptr(), "\"");
      return kUnreadable;
    }
    if (entry == PathEntry::kNotRegular) {
      if (notRegular.empty()) notRegular = p;
      continue;
    }
    FILE* f = openFile(p.ptr(), "rb");
    if (!f) {
      quoting("Cannot open file \"", p.ptr(), "\"");
      return kUnreadable;
    }
    // Its first bytes tell which kinds of stream file it may be.
    std::setvbuf(f, nullptr, _IONBF, 0);
    head.count = std::fread(head.bytes, 1, sizeof head.bytes, f);
    std::fclose(f);
    found = p;
  }
  if (found.empty()) {
    if (!notRegular.empty()) {
      quoting("\"", notRegular.ptr(), "\" is not a regular file");
      return kUnreadable;
    }
    quoting("No file \"", candidate.ptr(), "\" exists");
    return kMissing;
  }

  const std::string key = fileKey(found.ptr());
  if (opened_.count(key)) return kAlreadyOpened;
  opened_.insert(key);
  parseOpened_.push_back(key);
  path = found;
  return kFound;
}

int64_t Preprocessor::bytesLeft() const {
  if (!top_ || top_->size < 0) return -1;
  const int64_t left = top_->size - static_cast<int64_t>(top_->consumed);
  return left < 0 ? 0 : left;
}

uint64_t Preprocessor::skip(uint64_t n) {
  IncludeRecord* r = top_;
  if (!r || n == 0 || r->ended) return 0;
  const uint64_t p = static_cast<uint64_t>(r->cursor) + n;
  if (p < r->count) {
    r->cursor = static_cast<uint32_t>(p);
    r->consumed += n;
    return n;
  }
  if (r->size >= 0) {
    // Known size: move the stream past the rest of the payload.
    if (p > r->count) r->stream->seekCur(static_cast<int64_t>(p - r->count));
    r->cursor = r->count = 0;
    r->consumed += n;
    return n;
  }
  // Unknown size (compressed): read through, so that a payload running past
  // the end of the file is noticed.
  uint64_t left = n - (r->count - r->cursor);
  r->consumed += r->count - r->cursor;
  r->cursor = r->count;
  while (left > 0) {
    if (!refill(r)) return n - left;
    const uint32_t take = left < r->count ? static_cast<uint32_t>(left) : r->count;
    r->cursor = take;
    r->consumed += take;
    left -= take;
  }
  return n;
}

void Preprocessor::deliverUpTo(const unsigned char* at) {
  IncludeRecord* r = top_;
  const unsigned char* first = r->buffer + r->cursor;  // the first byte not yet delivered
  if (at < first) return;
  const uint64_t lines = static_cast<uint64_t>(ZUtils::byte_count::count(first, at + 1, '\n'));
  const uint64_t n = static_cast<uint64_t>(at - first) + 1;
  const uint64_t before = r->consumed;
  r->cursor += static_cast<uint32_t>(n);
  r->consumed += n;
  r->line += lines;
  current_ = *at;
  // The byte before `at` ended any line start; only `at` itself can begin one.
  atLineStart_ = *at == '\n' ? 1 : 0;
  if (log_)
    for (uint64_t k = (before >> 10) + 1; k <= (r->consumed >> 10); ++k) log_->setProgressDone(k);
}

bool Preprocessor::backUpTo(const SourcePosition& position) {
  IncludeRecord* r = top_;
  if (r == nullptr || log_ != nullptr || current_ < 0 || position.source != this || position.stream != r->stream ||
      r->cursor == 0 || r->cursor > r->count)
    return false;
  const uint64_t blockStart = r->consumed - r->cursor;  // the offset of the block's first byte
  if (position.offset < blockStart) return false;
  const uint64_t at = position.offset - blockStart + 1;
  if (at >= r->cursor) return false;  // not delivered yet
  uint64_t lines = 0;
  for (uint64_t i = at + 1; i < r->cursor; ++i) {
    if (r->buffer[i] == '#') return false;  // a directive may have been read
    lines += r->buffer[i] == '\n';
  }
  r->consumed -= r->cursor - (at + 1);
  r->cursor = static_cast<uint32_t>(at + 1);
  r->line -= lines;
  current_ = r->buffer[at];
  atLineStart_ = current_ == '\n' ? 1 : 0;
  return true;
}

int Preprocessor::readSourceText(const SourcePosition& position, char* buffer, int n) {
  PStream* s = position.stream;
  if (position.source == nullptr || s == nullptr || n < 0) return 0;
  if (n == 0) return 1;
  CriticalSectionGuard guard(lock_);
  if (s->getOpenCount() == 0) {
    // A file read to its end whose stream was closed to bound the handles.
    if (s->open() != 0) return 0;
    useFinished(s);
  } else if (std::find(openFinished_.begin(), openFinished_.end(), s) != openFinished_.end()) {
    useFinished(s);
  }
  const int64_t saved = s->tell();
  if (s->seekSet(static_cast<int64_t>(position.offset)) != 0) {
    s->seekSet(saved);
    return 0;
  }
  uint32_t total = 0;
  while (total < static_cast<uint32_t>(n)) {
    uint32_t done = 0;
    if (s->read(buffer + total, static_cast<uint32_t>(n) - total, done) != 0 || done == 0) break;
    total += done;
  }
  s->seekSet(saved);
  return total == static_cast<uint32_t>(n) ? 1 : 0;
}

int readSourceText(const SourcePosition& position, char* buffer, int n) {
  if (position.source == nullptr) return 0;
  return position.source->readSourceText(position, buffer, n);
}
