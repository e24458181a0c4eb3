/*
 * Parses JSON text into a tree of Value nodes by recursive descent. parseFile reads a whole file
 * into a string, and Parser walks that string with a single cursor, where value() picks the
 * object, array, string, literal or number branch from the first non-space character. Value holds
 * the fields of every kind side by side, and only those matching kind are filled. Object members
 * keep file order and may repeat a key. Parser stores a reference to the text, so the string must
 * outlive the parser.
 */
#pragma once
// A small JSON reader for the reference tables of the tests (objects,
// arrays, numbers, strings, true/false/null). Throws std::runtime_error on
// malformed text.

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace minijson {

struct Value {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  double number = 0.0;
  bool boolean = false;
  std::string text;
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;

  // Searches linearly and returns the first match. A missing key, or a lookup on a non-object,
  // yields a shared static null Value instead of throwing, so chained lookups such as v["a"]["b"]
  // stay usable.
  const Value& operator[](const std::string& key) const {
    for (const auto& m : members)
      if (m.first == key) return m.second;
    static const Value none;
    return none;
  }
  // Unlike key lookup, a bad index throws std::out_of_range through at().
  const Value& operator[](size_t i) const { return items.at(i); }
  // Any kind other than array counts members, so a string or number gives 0.
  size_t size() const { return kind == kArray ? items.size() : members.size(); }
};

class Parser {
 public:
  explicit Parser(const std::string& s) : s_(s), p_(0) {}
  Value parse() {
    Value v = value();
    ws();
    // Text after the first value is rejected, e.g. "1 2" fails at offset 2.
    if (p_ != s_.size()) fail("trailing text");
    return v;
  }

 private:
  [[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("json: ") + what + " at " + std::to_string(p_));
  }
  void ws() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
  }
  bool lit(const char* w) {
    size_t n = std::char_traits<char>::length(w);
    // compare clamps the length at the end of the text, so a short tail simply does not match.
    if (s_.compare(p_, n, w) == 0) {
      p_ += n;
      return true;
    }
    return false;
  }
  std::string str() {
    if (s_[p_] != '"') fail("string expected");
    ++p_;
    std::string out;
    while (p_ < s_.size() && s_[p_] != '"') {
      char c = s_[p_++];
      if (c == '\\') {
        if (p_ >= s_.size()) fail("bad escape");
        char e = s_[p_++];
        switch (e) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'u': {
            unsigned code = static_cast<unsigned>(std::strtoul(s_.substr(p_, 4).c_str(), nullptr, 16));
            p_ += 4;
            if (code < 0x80) {
              out += static_cast<char>(code);
            } else if (code < 0x800) {
              out += static_cast<char>(0xc0 | (code >> 6));
              out += static_cast<char>(0x80 | (code & 0x3f));
            } else {
              out += static_cast<char>(0xe0 | (code >> 12));
              out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
              out += static_cast<char>(0x80 | (code & 0x3f));
            }
            break;
          }
          // Any other escape, such as \" or \\, adds the escaped character itself.
          default: out += e;
        }
      } else {
        out += c;
      }
    }
    // Reaching the end of the text means no closing quote was found.
    if (p_ >= s_.size()) fail("unterminated string");
    ++p_;
    return out;
  }
  Value value() {
    ws();
    if (p_ >= s_.size()) fail("value expected");
    Value v;
    char c = s_[p_];
    if (c == '{') {
      v.kind = Value::kObject;
      ++p_;
      ws();
      if (s_[p_] == '}') {
        ++p_;
        return v;
      }
      for (;;) {
        ws();
        std::string k = str();
        ws();
        if (s_[p_++] != ':') fail("':' expected");
        v.members.emplace_back(k, value());
        ws();
        if (s_[p_] == ',') {
          ++p_;
          continue;
        }
        if (s_[p_++] != '}') fail("'}' expected");
        return v;
      }
    }
    if (c == '[') {
      v.kind = Value::kArray;
      ++p_;
      ws();
      if (s_[p_] == ']') {
        ++p_;
        return v;
      }
      for (;;) {
        v.items.push_back(value());
        ws();
        if (s_[p_] == ',') {
          ++p_;
          continue;
        }
        if (s_[p_++] != ']') fail("']' expected");
        return v;
      }
    }
    if (c == '"') {
      v.kind = Value::kString;
      v.text = str();
      return v;
    }
    if (lit("true")) {
      v.kind = Value::kBool;
      v.boolean = true;
      return v;
    }
    if (lit("false")) {
      v.kind = Value::kBool;
      return v;
    }
    if (lit("null")) return v;
    const char* start = s_.c_str() + p_;
    char* end = nullptr;
    // Anything else must be a number. text keeps its exact spelling, so "1e3" gives number 1000
    // and text "1e3".
    v.number = std::strtod(start, &end);
    if (end == start) fail("number expected");
    v.kind = Value::kNumber;
    v.text.assign(start, static_cast<size_t>(end - start));
    p_ += static_cast<size_t>(end - start);
    return v;
  }

  const std::string& s_;
  size_t p_;
};

inline Value parseFile(const std::string& path) {
  // Binary mode keeps the bytes unchanged; an unopenable file throws, and parse errors propagate
  // from parse().
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  return Parser(text).parse();
}

}  // namespace minijson
