#pragma once
// The lexer turns the preprocessor's character stream into tokens of the
// scene language. It reads one character ahead, skips blanks and line
// comments and decides a token's kind by its first character. Its second
// entry, readEncodedString, reads the data string of a hex list: a "ZIPB" or
// "ZIPC" payload is passed over in the file instead of being copied, and the
// token records where the string lies and how long it is.

#include <cstdint>

#include "base/char_string.h"
#include "parser/preprocessor.h"
#include "parser/token.h"

class SceneLexer {
 public:
  // Longest identifier, number or quoted string (counted in characters of
  // the source between its first and last character, or between its quotes)
  // the lexer takes; a longer one is a syntax error. No scene comes near it,
  // while the text of an identifier or number is held whole in memory.
  // The data string of a hex list (readEncodedString) has no such bound: its
  // payload stays in the file.
  static constexpr int64_t kMaxTokenLength = int64_t(1) << 20;

  // The preprocessor must have its main file open. The first character is
  // read with the first token, so that an error in reading it (a file that
  // cannot be opened, a bad directive at its top) reaches whoever asks for
  // tokens, with the file and line where it arose.
  explicit SceneLexer(Preprocessor* source);

  // Scans the next token. Preprocessor errors (InvalidSourceFile) pass
  // through; a token longer than kMaxTokenLength raises
  // InvalidSyntaxException.
  void nextToken(Token& token);
  // Reads the next token as a data string (the argument of a hex list).
  // Raises InvalidSyntaxException when an encoded payload's stated length
  // runs past the end of the file or does not end at the closing quote.
  void readEncodedString(Token& token);

  int getLine() const { return source_->getLine(); }
  ZUtils::CharString getFileName() const { return source_->getFileName(); }
  ZUtils::CharString getFileDirectory() const { return source_->getFileDirectory(); }
  Preprocessor* getSource() const { return source_; }

  // The character read ahead (-1 at the end of the input).
  int currentChar() const { return current_; }
  // Takes the preprocessor's last delivered character as the character read
  // ahead, after the grammar moved the preprocessor on (or back) directly.
  void resync() {
    started_ = true;
    current_ = source_->currentChar();
  }

 private:
  void readChar() {
    current_ = source_->readPreprocessedChar();
    ++sinceStart_;
  }
  void skipBlanks();
  void readNumber(Token& token);
  // Appends the current character of an identifier or number and reads on.
  void take(Token& token) {
    if (token.length >= kMaxTokenLength) failTooLong();
    token.appendPlain(current_);
    readChar();
  }
  // The characters of a quoted string read so far pass the bound.
  void checkStringLength() const {
    if (sinceStart_ > kMaxTokenLength) failTooLong();
  }
  [[noreturn]] static void failTooLong();

  // Reads the first character on the first call.
  void start() {
    if (!started_) {
      started_ = true;
      readChar();
    }
  }

  Preprocessor* source_;
  bool started_;
  int current_;
  SourcePosition tokenStart_;
  int64_t sinceStart_;
};
