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
  // The preprocessor must have its main file open; the first character is
  // read here.
  explicit SceneLexer(Preprocessor* source);

  // Scans the next token. Preprocessor errors (InvalidSourceFile) pass through.
  void nextToken(Token& token);
  // Reads the next token as a data string (the argument of a hex list).
  // Raises InvalidSyntaxException when an encoded payload's stated length
  // runs past the end of the file or does not end at the closing quote.
  void readEncodedString(Token& token);

  int getLine() const { return source_->getLine(); }
  ZUtils::CharString getFileName() const { return source_->getFileName(); }
  ZUtils::CharString getFileDirectory() const { return source_->getFileDirectory(); }
  Preprocessor* getSource() const { return source_; }

 private:
  void readChar() {
    current_ = source_->readPreprocessedChar();
    ++sinceStart_;
  }
  void skipBlanks();
  void readNumber(Token& token);

  Preprocessor* source_;
  int current_;
  SourcePosition tokenStart_;
  int64_t sinceStart_;
};
