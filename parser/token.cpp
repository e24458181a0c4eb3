#include "parser/token.h"

#include <climits>
#include <cstring>
#include <utility>

Token::Token() : kind(TOKEN_NONE), chars(1024), dropped(0), textReady(0), copy(1024), length(0), malformedNumber(0) {}

void Token::setLength(int64_t n) {
  if (n < 0) n = 0;
  length = n;
  if (n < chars.count) chars.count = static_cast<int>(n);
  const int64_t d = n - kMaxStoredChars;
  dropped = d > INT_MAX ? INT_MAX : static_cast<int>(d);
  textReady = 0;
}

const char* Token::text() {
  if (!textReady) {
    copy.resize(chars.count + 1);
    if (chars.count > 0) std::memcpy(copy.data, chars.data, static_cast<size_t>(chars.count));
    copy.data[chars.count] = 0;
    textReady = 1;
  }
  return copy.data;
}

void Token::swap(Token& other) {
  std::swap(kind, other.kind);
  chars.swap(other.chars);
  std::swap(dropped, other.dropped);
  std::swap(textReady, other.textReady);
  copy.swap(other.copy);
  std::swap(position, other.position);
  std::swap(length, other.length);
  std::swap(malformedNumber, other.malformedNumber);
}
