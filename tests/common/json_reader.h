#pragma once
// A JSON document read from text, for the tests that compare what the code
// prints or what a fixture's tables hold: the archive dumps, the reference
// tables of the fixtures and the image manifest. It belongs to no code under
// test, so any test may read JSON with it whatever it links.
//
// Numbers keep the text they were written with beside their value, so a
// differ can compare integers exactly; NaN, Infinity and -Infinity are read
// as numbers, as the dumps print them.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace ztest {

class Json {
 public:
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  Json() = default;

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == kNull; }
  bool asBool() const { return bool_; }
  double asNumber() const { return number_; }
  // A number's text or a string's value.
  const std::string& text() const { return text_; }
  const std::vector<Json>& items() const { return items_; }
  // In the order of the text.
  const std::vector<std::pair<std::string, Json>>& members() const { return members_; }
  size_t size() const { return kind_ == kArray ? items_.size() : members_.size(); }

  // The item at i; throws std::out_of_range past the end.
  const Json& operator[](size_t i) const { return items_.at(i); }
  // The member of that name, or a null value.
  const Json& operator[](const std::string& key) const;
  // The member of that name, or null.
  const Json* find(const std::string& key) const;
  bool has(const std::string& key) const { return find(key) != nullptr; }

  // The value of a string or a number; both throw std::runtime_error for
  // another kind, so a manifest entry of the wrong kind fails its test.
  const std::string& str() const;
  double num() const;

 private:
  friend class JsonParser;

  Kind kind_ = kNull;
  bool bool_ = false;
  double number_ = 0.0;
  std::string text_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};

// Throws std::runtime_error naming the offset of malformed text.
Json parseJson(const std::string& text);

// Reads a file (gzip-compressed when its name ends in ".gz"); throws
// std::runtime_error when it cannot.
std::string readTextFile(const std::string& path);

// Differences between an expected and an actual document, as "path: what"
// lines (at most maxDiffs). Members listed in optionalKeys may appear in
// actual without being in expected. Numbers compare by value, integers by text.
std::vector<std::string> diffJson(const Json& expected, const Json& actual,
                                  const std::vector<std::string>& optionalKeys, size_t maxDiffs = 20);

}  // namespace ztest
