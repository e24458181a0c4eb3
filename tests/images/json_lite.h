#pragma once
// A small JSON reader for the fixture manifest: objects, arrays, strings,
// numbers (as double), true, false and null. Throws std::runtime_error with
// the offset on malformed text.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace imgtest {

struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  bool isNull() const { return kind == kNull; }
  // The member of that name, or a null value.
  const Json& operator[](const std::string& key) const;
  const Json& operator[](size_t i) const { return items.at(i); }
  bool has(const std::string& key) const { return kind == kObject && members.count(key) != 0; }
  const std::string& str() const;
  double num() const;
};

Json parseJson(const std::string& text);

}  // namespace imgtest
