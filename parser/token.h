#pragma once
// One token of the scene language: its kind, its text, where it starts in
// the source and, for strings, how long it really is. The grammar keeps two
// tokens (current and look-ahead) and reuses their buffers for every token
// of a parse: a reset only sets lengths to zero.

#include <cstdint>

#include "base/containers/table.h"
#include "parser/source_position.h"

// Token kinds as the grammar tests them.
enum TokenKind {
  TOKEN_NUMBER = 0,
  TOKEN_NONE = 1,  // never produced
  TOKEN_LPAREN = 2,
  TOKEN_RPAREN = 3,
  TOKEN_UNKNOWN = 4,  // a character the language does not use; not consumed
  TOKEN_END = 5,
  TOKEN_DOT = 6,
  TOKEN_IDENTIFIER = 7,
  TOKEN_LBRACE = 8,
  TOKEN_RBRACE = 9,
  TOKEN_STRING = 10,
  TOKEN_SEMICOLON = 11,
  TOKEN_EQUALS = 12,
  TOKEN_PLUS = 13,
  TOKEN_MINUS = 14,
  TOKEN_SLASH = 15,
  TOKEN_STAR = 16,
  TOKEN_COMMA = 17,
  TOKEN_LBRACKET = 18,
  TOKEN_RBRACKET = 19,
  TOKEN_CARET = 20,
  TOKEN_COLON = 21
};

class Token {
 public:
  // A string token stores at most this many characters; the rest are counted
  // in dropped and read back from the file when needed.
  static constexpr int kMaxStoredChars = 1023;

  Token();
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;

  // Starts a token: kind and position set, text, counts and flags cleared.
  void reset(int newKind, const SourcePosition& where) {
    kind = newKind;
    position = where;
    chars.count = 0;
    copy.count = 0;
    dropped = 0;
    textReady = 0;
    length = 0;
    malformedNumber = 0;
  }

  // Appends a character; a string token past kMaxStoredChars only counts it.
  void appendChar(int c) {
    ++length;
    if (kind == TOKEN_STRING && chars.count >= kMaxStoredChars) {
      if (dropped < INT32_MAX) ++dropped;  // length keeps the exact count
      return;
    }
    push(c);
  }
  // appendChar for tokens that are never strings.
  void appendPlain(int c) {
    ++length;
    push(c);
  }

  // Sets the logical length (characters between the quotes of a data string)
  // without growing the text: only the stored prefix stays in the buffer.
  void setLength(int64_t n);

  // The text, NUL-terminated; valid until the token is reset.
  const char* text();
  int textLength() const { return chars.count; }

  // The end token means the end of the input unless it came from a number
  // whose exponent has no digit ("1e", "2E-").
  bool isEndOfInput() const { return kind == TOKEN_END && !malformedNumber; }

  // Exchanges everything with another token (the grammar's token window).
  void swap(Token& other);

  // Buffers grow by 1024 characters; past 64 KB (an identifier or number
  // that long is hostile input) they double, so that a token of any length
  // costs linear time.
  void push(int c) {
    if (chars.count == chars.capacity && chars.capacity >= kLinearGrowthLimit) chars.step = 0;
    chars.append(static_cast<char>(c));
  }
  static constexpr int kLinearGrowthLimit = 64 * 1024;

  int kind;
  Table<char> chars;  // the characters, without terminator
  int dropped;        // string characters read beyond kMaxStoredChars
  unsigned char textReady;
  Table<char> copy;  // NUL-terminated copy made by text()
  SourcePosition position;
  // Characters the token spans in the source between its quotes (strings),
  // or the characters appended (other kinds).
  int64_t length;
  // Set when this end token stands where a number with an empty exponent was.
  unsigned char malformedNumber;
};
