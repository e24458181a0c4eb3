#pragma once
// The preprocessor turns a scene file and the files it includes into one
// stream of characters for the lexer. Each file is read in blocks of up to
// 5 MB (no larger than the file) through a stream chosen by probing the file
// (compressed, encrypted or plain). Two directives stand at the start of a
// line: "#include" with a quoted file name and "#time" with a number. It
// keeps the stack of files being read, counts lines for messages, keeps the
// previous and current time values, and keeps every stream of the parse
// until reset() so that positions recorded during the parse stay readable
// (readSourceText). Only a bounded number of the streams of files read to
// their end stay open; the others are opened again when text is read back.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "base/char_string.h"
#include "base/containers/table.h"
#include "base/threads/critical_section.h"
#include "parser/error_info.h"
#include "parser/progress_log.h"
#include "parser/source_position.h"

class PStream;

// One file on the include stack.
struct IncludeRecord {
  // The largest block read at once. A file's block is no larger than the
  // file, so that small files (a scene of many small includes) cost no more
  // than their size.
  static constexpr uint32_t kBufferSize = 0x500000;  // 5 MB

  IncludeRecord();
  ~IncludeRecord();
  IncludeRecord(const IncludeRecord&) = delete;
  IncludeRecord& operator=(const IncludeRecord&) = delete;

  ZUtils::CharString name;       // path under which the file was found and opened
  ZUtils::CharString directory;  // its folder
  PStream* stream;               // owned by the preprocessor, not by the record
  int64_t size;                  // the stream's size at open; -1 when unknown (compressed)
  int includeFlag;               // 1: opened by a directive; 0: the main file
  int encrypted;                 // 1: an enciphered stream file
  int ended;                     // 1 once the main file has been read to its end
  double time;                   // current time when the directive was handled
  uint64_t line;                 // 1-based
  uint64_t consumed;             // characters delivered from this file, directives included
  unsigned char* buffer;         // allocated when the file is first read
  uint32_t capacity;             // bytes the buffer holds at most
  uint32_t count;                // bytes held in buffer
  uint32_t cursor;               // next byte to deliver
};

class Preprocessor {
 public:
  // Deeper include chains are refused: a chain this deep is a runaway, and
  // every level holds a block and a file handle.
  static constexpr int kMaxIncludeDepth = 64;
  // Streams of files read to their end that stay open for reading text back;
  // past this many the one used least recently is closed, and opened again
  // when text is read from it. With the include depth this bounds the file
  // handles a parse holds, however many files it includes.
  static constexpr int kMaxOpenFinished = 16;

  Preprocessor();
  ~Preprocessor();
  Preprocessor(const Preprocessor&) = delete;
  Preprocessor& operator=(const Preprocessor&) = delete;

  // Appends the pieces of a ';'-separated list to the include directories.
  void setIncludePaths(const ZUtils::CharString& paths);
  // Forgets every include directory.
  void clearIncludePaths() { includeDirs_.freeMem(); }
  int getNumIncludeDirectories() const { return includeDirs_.count; }
  ZUtils::CharString getIncludeDirectory(int i) const { return includeDirs_.data[i]; }

  // Opens the main file of a parse (nothing is read yet). False when it
  // cannot be found, is not a regular file or cannot be opened;
  // getErrorInfo() then says why.
  bool open(const ZUtils::CharString& fileName, ProgressLog* log);
  const ZUtils::ErrorInfo& getErrorInfo() const { return errorInfo_; }
  // The first #include of the parse begun by the last open() that was
  // skipped because its file was not found: the including file, the line
  // of the directive and why; an empty message when none was. skippedIncludes
  // counts them all.
  const ZUtils::ErrorInfo& getFirstSkippedInclude() const { return firstSkipped_; }
  int getSkippedIncludes() const { return skippedIncludes_; }
  // Undoes the file state of the parse begun by the last open(): the files
  // it opened count as not opened, and the records it left on the stack
  // (at the place of an error) are dropped, so that the next parse of those
  // files reads them whole. Their streams are closed but kept until reset().
  void abandonParse();

  // The next character of the combined input (0..255), -1 once the main file
  // has ended. Raises InvalidSourceFile for a bad directive, for an included
  // file that exists but cannot be opened or read or is not a regular file,
  // and for too deep an include chain.
  inline int readPreprocessedChar();

  // Passes over n characters of the current file without delivering them.
  // Returns the number passed over: n, or fewer when the file ended first.
  uint64_t skip(uint64_t n);
  // Bytes of the current file after the last delivered character; -1 when
  // the size is unknown (compressed files) or no file is open.
  int64_t bytesLeft() const;

  int getLine() const { return top_ ? static_cast<int>(top_->line) : 0; }
  SourcePosition getPosition() {
    if (!top_) return SourcePosition();
    return SourcePosition(this, top_->stream, top_->consumed ? top_->consumed - 1 : 0);
  }
  ZUtils::CharString getFileName() const;
  ZUtils::CharString getFileDirectory() const;
  double getPreviousTime() const { return previousTime_; }
  double getCurrentTime() const { return currentTime_; }

  // Direct reading of the current block, for the grammar's literal lists,
  // whose items it scans with a pointer instead of character by character.
  //
  // The character last delivered and the bytes after it in the current
  // block: *from points at the character, *end past the block's last byte.
  // False when the last character did not come from a block (end of input).
  bool blockView(const unsigned char** from, const unsigned char** end) const {
    const IncludeRecord* r = top_;
    if (r == nullptr || current_ < 0 || r->cursor == 0 || r->cursor > r->count) return false;
    *from = r->buffer + r->cursor - 1;
    *end = r->buffer + r->count;
    return true;
  }
  // Delivers the bytes of the current block after the character last
  // delivered, up to and including *at, exactly as readPreprocessedChar
  // would (lines, consumed count, progress, line start). at lies in the
  // block view; no byte before it in the range is a '#', and the byte just
  // before it is neither a blank, a tab nor a line end (so that a '#' at
  // `at` is no directive either).
  void deliverUpTo(const unsigned char* at);
  // Makes the character just after position (a place in the current file)
  // the one last delivered again, undoing what was delivered after it: true
  // when that is still in the current block, no directive was read since
  // and no progress log is attached (whose calls would be repeated). The
  // character at position is neither a blank, a tab nor a line end.
  bool backUpTo(const SourcePosition& position);
  // The character last delivered (-1 at the end of the input).
  int currentChar() const { return current_; }

  // Reads n bytes at position back from its stream (see readSourceText),
  // opening the stream again when it was closed.
  int readSourceText(const SourcePosition& position, char* buffer, int n);

  // Ends the file state of a parse: closes and deletes every stream, empties
  // the stack and the opened-files set. Include directories, times, log and
  // error info stay.
  void reset();

  // The number of files on the stack (the main file's record stays after its end).
  int getStackDepth() const { return static_cast<int>(stack_.size()); }
  // Bytes of the blocks the files on the stack hold.
  uint64_t getBufferBytes() const;
  // Streams this preprocessor holds open.
  int getOpenStreamCount() const;

 private:
  int readSlow();
  int advance();
  void directive();
  int handleDirective(const char* text);
  int openIncludeFile(const ZUtils::CharString& name, int includeFlag);
  // The first bytes of a found file.
  struct FileHead {
    unsigned char bytes[16];
    size_t count = 0;
  };
  int findIncludeFile(const ZUtils::CharString& name, int search, ZUtils::CharString& path, ZUtils::ErrorInfo& problem,
                      FileHead& head);
  void finishTop();
  void retireStream(PStream* stream);
  void useFinished(PStream* stream);
  bool refill(IncludeRecord* r);
  static std::string fileKey(const char* path);

  std::deque<IncludeRecord*> stack_;
  IncludeRecord* top_;  // stack_.back(), or null
  std::vector<PStream*> finished_;
  // Streams of files read to their end that are open, least recently used
  // first; at most kMaxOpenFinished.
  std::vector<PStream*> openFinished_;
  Table<ZUtils::CharString> includeDirs_;
  std::set<std::string> opened_;
  // What the parse begun by the last open() added: the stack depth before
  // it and the keys it put in opened_.
  size_t parseBase_;
  std::vector<std::string> parseOpened_;
  double previousTime_;
  double currentTime_;
  ProgressLog* log_;
  int current_;
  int atLineStart_;
  ZUtils::ErrorInfo errorInfo_;
  ZUtils::ErrorInfo firstSkipped_;
  int skippedIncludes_ = 0;
  unsigned char key_[16];
  unsigned char keyGiven_;
  CriticalSection lock_;
};

// Fast path: a byte from the current block. Blocks, file ends and directives
// take the out-of-line path.
inline int Preprocessor::readPreprocessedChar() {
  IncludeRecord* r = top_;
  if (r == nullptr || r->cursor >= r->count) return readSlow();
  const int c = r->buffer[r->cursor];
  if (c == '#' && atLineStart_) return readSlow();
  ++r->cursor;
  const uint64_t consumed = ++r->consumed;
  if (log_ != nullptr && (consumed & 1023) == 0) log_->setProgressDone(consumed >> 10);
  current_ = c;
  if (c > '#') {
    atLineStart_ = 0;
  } else if (c == '\n') {
    ++r->line;
    atLineStart_ = 1;
  } else if (c != ' ' && c != '\t') {
    atLineStart_ = 0;
  }
  return c;
}
