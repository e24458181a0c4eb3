#pragma once
// Reads a JSON text into the dump's document tree (numbers keep their text).
#include "tools/abcdump/json_value.h"

#include <string>
#include <vector>

namespace abctest {

// Throws std::runtime_error with the offset on malformed text.
zabc::dump::JsonValue parseJson(const std::string& text);
// Reads a file (gzip-compressed when its name ends in ".gz").
std::string readTextFile(const std::string& path);

// Differences between an expected and an actual document, as "path: what"
// lines (at most maxDiffs). Members listed in optionalKeys may appear in
// actual without being in expected. Numbers compare by value, integers by text.
std::vector<std::string> diffJson(const zabc::dump::JsonValue& expected, const zabc::dump::JsonValue& actual,
                                  const std::vector<std::string>& optionalKeys, size_t maxDiffs = 20);

}  // namespace abctest
