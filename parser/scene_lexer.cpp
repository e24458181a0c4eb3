/*
 * Scans tokens from the preprocessor's character stream using two lookup tables: one gives
 * character classes and one gives single-character token kinds. Every scanner shares the
 * read-ahead character current_. They also share tokenStart_, where the token began, and
 * sinceStart_, the count of characters read since then, from which string lengths are derived. The
 * first character is read lazily by start(), so nextToken and readEncodedString both call it
 * first. readEncodedString copies the header of a data string into the token but skips a ZIPB or
 * ZIPC payload in the file.
 */
#include "parser/scene_lexer.h"

#include <cstdio>
#include <cstring>

#include "base/encoded_buffer.h"
#include "parser/exceptions.h"

namespace {

// The classes are bit flags, so a letter carries both kIdentStart and kIdentPart at once.
enum : unsigned char {
  kIdentStart = 1,  // letters, '@', '_', '|'
  kIdentPart = 2,   // the above and digits
  kDigit = 4,
  kBlank = 8,  // space, tab, line feed, carriage return
};

struct CharClasses {
  // Slot 0 stands for -1 (end of input) and has no class, so every class-driven loop stops at the
  // end without a separate check.
  unsigned char table[257];  // index c + 1, so that -1 (end) has a slot
  CharClasses() {
    std::memset(table, 0, sizeof(table));
    for (int c = 'a'; c <= 'z'; ++c) table[c + 1] = kIdentStart | kIdentPart;
    for (int c = 'A'; c <= 'Z'; ++c) table[c + 1] = kIdentStart | kIdentPart;
    for (int c : {'@', '_', '|'}) table[c + 1] = kIdentStart | kIdentPart;
    // Digits continue an identifier but cannot start one: "x1" is one identifier, while "1x" is a
    // number followed by an identifier.
    for (int c = '0'; c <= '9'; ++c) table[c + 1] = kIdentPart | kDigit;
    for (int c : {' ', '\t', '\n', '\r'}) table[c + 1] = kBlank;
  }
};

const CharClasses kClasses;

// c must lie in -1..255, or the index falls outside the table.
inline unsigned char classOf(int c) { return kClasses.table[c + 1]; }

// Kinds of the one-character tokens; 0 for the others.
struct SingleKinds {
  unsigned char kind[256];
  SingleKinds() {
    std::memset(kind, 0, sizeof(kind));
    set('(', TOKEN_LPAREN);
    set(')', TOKEN_RPAREN);
    set('*', TOKEN_STAR);
    set('+', TOKEN_PLUS);
    set(',', TOKEN_COMMA);
    set('-', TOKEN_MINUS);
    set('.', TOKEN_DOT);
    set(':', TOKEN_COLON);
    set(';', TOKEN_SEMICOLON);
    set('=', TOKEN_EQUALS);
    set('[', TOKEN_LBRACKET);
    set(']', TOKEN_RBRACKET);
    set('^', TOKEN_CARET);
    set('{', TOKEN_LBRACE);
    set('}', TOKEN_RBRACE);
  }
  void set(unsigned char c, int k) { kind[c] = static_cast<unsigned char>(k); }
};

const SingleKinds kSingles;

}  // namespace

void SceneLexer::failTooLong() {
  char text[96];
  std::snprintf(text, sizeof text, "Token longer than %lld characters", static_cast<long long>(kMaxTokenLength));
  throw ZUtils::InvalidSyntaxException(ZUtils::CharString(text));
}

// Nothing is read here; current_ stays -1 until the first token calls start().
SceneLexer::SceneLexer(Preprocessor* source) : source_(source), started_(false), current_(-1), sinceStart_(0) {}

void SceneLexer::skipBlanks() {
  while (classOf(current_) & kBlank) readChar();
}

void SceneLexer::nextToken(Token& t) {
  start();
  for (;;) {
    skipBlanks();
    // Reset on every pass of the loop, so a skipped line comment does not count toward the next
    // token.
    tokenStart_ = source_->getPosition();
    sinceStart_ = 0;
    const int c = current_;
    const unsigned char cls = classOf(c);

    if (cls & kIdentStart) {
      t.reset(TOKEN_IDENTIFIER, tokenStart_);
      take(t);
      while (classOf(current_) & kIdentPart) take(t);
      // Only the exact, lower-case text "nan" becomes a number; "nanx" and "NaN" stay identifiers.
      if (t.chars.count == 3 && std::memcmp(t.chars.data, "nan", 3) == 0) t.kind = TOKEN_NUMBER;
      return;
    }
    if (cls & kDigit) {
      readNumber(t);
      return;
    }
    switch (c) {
      case '"':
        readChar();
        // The string token's position is the first character after the opening quote.
        t.reset(TOKEN_STRING, source_->getPosition());
        // No escapes between double quotes.
        while (current_ != '"' && current_ != -1) {
          // Checked before each append, so the bound covers the characters between the quotes.
          checkStringLength();
          t.appendChar(current_);
          readChar();
        }
        readChar();
        return;
      case '\'':
        readChar();
        t.reset(TOKEN_STRING, source_->getPosition());
        // A backslash takes the next character literally.
        for (;;) {
          if (current_ == -1) break;
          if (current_ == '\\') {
            readChar();
            if (current_ == -1) break;
            checkStringLength();
            t.appendChar(current_);
            readChar();
          } else if (current_ == '\'') {
            break;
          } else {
            checkStringLength();
            t.appendChar(current_);
            readChar();
            if (current_ == -1) break;
          }
        }
        // The length is the span between the quotes, escapes included: a long
        // string is read back from there and its escapes resolved then.
        t.length = sinceStart_ - 1;
        readChar();
        return;
      case '/':
        readChar();
        // On "//" the rest of the line and its line breaks are dropped and scanning restarts;
        // otherwise the character after '/' is left current.
        if (current_ == '/') {
          while (current_ != '\n' && current_ != '\r' && current_ != -1) readChar();
          while (current_ == '\n' || current_ == '\r') readChar();
          continue;
        }
        t.reset(TOKEN_SLASH, tokenStart_);
        t.appendPlain('/');
        return;
      case -1: t.reset(TOKEN_END, tokenStart_); return;
      default: break;
    }
    // c is -1 or another value outside 0..255 here only when the preprocessor delivers one, and
    // the guard keeps such a value out of the table.
    const int single = (c >= 0 && c < 256) ? kSingles.kind[c] : 0;
    if (single) {
      t.reset(single, tokenStart_);
      t.appendPlain(c);
      readChar();
      return;
    }
    // Not part of the language: left current for the grammar to reject.
    t.reset(TOKEN_UNKNOWN, tokenStart_);
    // The offending character is not consumed, so calling again returns the same unknown token.
    return;
  }
}

// For example, "1.5e-3" takes digits, a dot, digits, 'e', a sign and digits; "2e" or "2e+" yields
// the marked end token instead.
void SceneLexer::readNumber(Token& t) {
  t.reset(TOKEN_NUMBER, tokenStart_);
  while (classOf(current_) & kDigit) take(t);
  bool dot = false;
  if (current_ == '.') {
    dot = true;
    take(t);
    while (classOf(current_) & kDigit) take(t);
  }
  if (current_ == 'e' || current_ == 'E') {
    take(t);
    if (current_ == '+' || current_ == '-') take(t);
    if (!(classOf(current_) & kDigit)) {
      // No exponent digit: an end token stands where the number was. It is
      // marked so that the grammar does not take it for the end of input.
      t.reset(TOKEN_END, tokenStart_);
      t.malformedNumber = 1;
      return;
    }
    while (classOf(current_) & kDigit) take(t);
    return;
  }
  // A '#' is taken only after a dot, so "1#" ends the number before the '#'.
  if (current_ == '#' && dot) {
    // Printed not-a-number and infinity: 1.#QNAN, 1.#INF, 1.#IND.
    take(t);
    int more = 0;
    if (current_ == 'Q' || current_ == 'q')
      more = 3;
    else if (current_ == 'I' || current_ == 'i')
      more = 2;
    else
      return;
    take(t);
    // 'Q' takes three more characters (QNAN) and 'I' takes two (INF, IND), stopping early at the
    // end of input.
    for (int i = 0; i < more && current_ != -1; ++i) take(t);
  }
}

void SceneLexer::readEncodedString(Token& t) {
  start();
  skipBlanks();
  tokenStart_ = source_->getPosition();
  sinceStart_ = 0;
  // A missing opening quote is reported without consuming anything.
  if (current_ != '"') {
    t.reset(TOKEN_UNKNOWN, tokenStart_);
    return;
  }
  readChar();
  t.reset(TOKEN_STRING, source_->getPosition());

  char header[20];
  int h = 0;
  // At most four characters are copied first, enough to recognise an encoded header.
  while (h < 4 && current_ != '"' && current_ != -1) {
    header[h++] = static_cast<char>(current_);
    t.appendChar(current_);
    readChar();
  }
  bool passedOver = false;
  if (h == 4 && (std::memcmp(header, "ZIPB", 4) == 0 || std::memcmp(header, "ZIPC", 4) == 0)) {
    while (h < 20 && current_ != '"' && current_ != -1) {
      header[h++] = static_cast<char>(current_);
      t.appendChar(current_);
      readChar();
    }
    if (h == 20) {
      passedOver = true;
      // The 20-character header gives the payload length; a zero length falls through to copying
      // the string.
      const uint64_t payload = static_cast<uint64_t>(encodedPayloadLength(header));
      if (payload > 0) {
        // The current character is the first of the payload; what follows in
        // the file must hold the rest of it and the closing quote.
        const int64_t left = source_->bytesLeft();
        // A negative bytesLeft means the remaining size is unknown, and only the early-end check
        // applies then.
        if (current_ == -1 || (left >= 0 && payload > static_cast<uint64_t>(left)))
          throw ZUtils::InvalidSyntaxException(
              ZUtils::CharString("Encoded data string is longer than the rest of the file"));
        // The current character already holds the first payload byte, hence payload - 1.
        // sinceStart_ grows by the bytes skipped, so the length counts them.
        const uint64_t skipped = source_->skip(payload - 1);
        sinceStart_ += static_cast<int64_t>(skipped);
        if (skipped != payload - 1)
          throw ZUtils::InvalidSyntaxException(
              ZUtils::CharString("Encoded data string is longer than the rest of the file"));
        readChar();
        if (current_ != '"')
          throw ZUtils::InvalidSyntaxException(
              ZUtils::CharString("Encoded data string does not end where its header says"));
      }
    }
  }
  if (!passedOver) {
    while (current_ != '"' && current_ != -1) {
      t.appendChar(current_);
      readChar();
    }
  }
  readChar();
  // sinceStart_ counts the opening-quote read and the read past the closing quote. For the string
  // "AB" it is 4, giving a length of 2; an encoded string's length is its 20 header characters
  // plus its payload.
  t.setLength(sinceStart_ - 2);
}
