/*
 * Parses JSON text into a Json tree and reads it back through lookups that return a shared null
 * value instead of failing. Parser holds a reference to the text and a single offset that every
 * helper advances. value() branches on the first non-space character and recurses into objects and
 * arrays. document() then requires that only whitespace follows the top-level value. Malformed
 * input throws std::runtime_error naming the offset, and the typed accessors throw when the kind
 * does not match.
 */
#include "tests/images/json_lite.h"

#include <cstdlib>
#include <stdexcept>

namespace imgtest {

namespace {

class Parser {
 public:
  // Holds a reference to the text, not a copy, so the text must outlive the parser; parseJson
  // keeps its argument alive for the whole parse.
  explicit Parser(const std::string& t) : t_(t) {}

  Json document() {
    Json v = value();
    space();
    if (at_ != t_.size()) fail("trailing text");
    return v;
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    throw std::runtime_error(std::string("json: ") + what + " at offset " + std::to_string(at_));
  }
  void space() {
    while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\n' || t_[at_] == '\r' || t_[at_] == '\t')) ++at_;
  }
  bool take(char c) {
    space();
    if (at_ < t_.size() && t_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail("unexpected character");
  }
  // Matches the literal at the current offset without skipping whitespace, which value() has
  // already done, and advances only on a match.
  bool word(const char* w) {
    const std::string s(w);
    if (t_.compare(at_, s.size(), s) != 0) return false;
    at_ += s.size();
    return true;
  }

  Json value() {
    space();
    if (at_ >= t_.size()) fail("unexpected end");
    Json v;
    const char c = t_[at_];
    if (c == '{') {
      ++at_;
      v.kind = Json::kObject;
      if (take('}')) return v;
      do {
        space();
        const std::string key = string();
        expect(':');
        // If a key appears twice, the later value replaces the earlier one.
        v.members[key] = value();
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      ++at_;
      v.kind = Json::kArray;
      if (take(']')) return v;
      do v.items.push_back(value());
      while (take(','));
      expect(']');
    } else if (c == '"') {
      v.kind = Json::kString;
      v.text = string();
    } else if (word("true")) {
      v.kind = Json::kBool;
      v.boolean = true;
    } else if (word("false")) {
      v.kind = Json::kBool;
    } else if (word("null")) {
      v.kind = Json::kNull;
    } else {
      // strtod reads from the current offset; for "12.5]" it consumes four characters, so at_
      // advances by 4 and stops at ']'.
      const char* start = t_.c_str() + at_;
      char* end = nullptr;
      v.number = std::strtod(start, &end);
      if (end == start) fail("bad value");
      v.kind = Json::kNumber;
      at_ += static_cast<size_t>(end - start);
    }
    return v;
  }

  std::string string() {
    if (at_ >= t_.size() || t_[at_] != '"') fail("string expected");
    ++at_;
    std::string out;
    while (at_ < t_.size() && t_[at_] != '"') {
      char c = t_[at_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= t_.size()) fail("bad escape");
      c = t_[at_++];
      switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (at_ + 4 > t_.size()) fail("bad escape");
          const unsigned code = static_cast<unsigned>(std::stoul(t_.substr(at_, 4), nullptr, 16));
          at_ += 4;
          // The manifest's texts are ASCII; others are kept as UTF-8.
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        // Any other escaped character, such as a quote, backslash or slash, is kept as it is.
        default: out += c; break;
      }
    }
    if (at_ >= t_.size()) fail("unterminated string");
    ++at_;
    return out;
  }

  const std::string& t_;
  size_t at_ = 0;
};

// A single static null value, so a missing key can be returned by reference and chained lookups
// like j["a"]["b"] stay valid.
const Json& nullJson() {
  static const Json none;
  return none;
}

}  // namespace

const Json& Json::operator[](const std::string& key) const {
  if (kind != kObject) return nullJson();
  auto it = members.find(key);
  return it == members.end() ? nullJson() : it->second;
}

const std::string& Json::str() const {
  if (kind != kString) throw std::runtime_error("json: not a string");
  return text;
}

double Json::num() const {
  if (kind != kNumber) throw std::runtime_error("json: not a number");
  return number;
}

Json parseJson(const std::string& text) { return Parser(text).document(); }

}  // namespace imgtest
