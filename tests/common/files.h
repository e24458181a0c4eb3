#pragma once
// Whole-file reads and writes for tests, apart from the code under test.

#include <string>

namespace ztest {

// Creates or replaces the file with these bytes; false when it cannot.
bool writeFile(const std::string& path, const std::string& bytes);

// The file's bytes into out; false when it cannot be read.
bool readFile(const std::string& path, std::string& out);

// The file's bytes; empty when it cannot be read.
std::string fileContents(const std::string& path);

// The file's size in bytes; -1 when there is no such file.
long long fileSize(const std::string& path);

}  // namespace ztest
