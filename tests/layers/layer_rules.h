#pragma once
// The layer rules of the tree, read from the layer table of the top README
// and the sub-layer tables of the folder READMEs, and the check of one
// #include against them.
#include <map>
#include <string>
#include <vector>

namespace layers {

// One row of the layer table: a folder (path from the root, with a closing
// '/') and the folders of rows above it that its code may include.
struct Row {
  std::string folder;
  std::vector<std::string> includes;
};

// Reads the first table of the markdown whose header has the columns
// "folder" and "includes", lowest row first. A cell names folders in
// backticks; "any" in the includes cell means every row above. Returns an
// empty text, or what is wrong with the table (a folder listed twice, an
// include that is not a row above).
std::string parseLayerTable(const std::string& markdown, std::vector<Row>* rows);

// Reads the sub-layer table of a folder README: the first table whose header
// starts with the column "folder". Each row names a sub-folder ("ogawa/") or
// a file ("alembic.h") of the folder, lowest first. None: an empty list.
std::vector<std::string> parseSubLayers(const std::string& markdown);

// Whether the path (from the root) lies in a folder named testing/: the
// seams of a folder's code for the tests, in a library that only tests and
// benchmarks link.
bool isTestingPath(const std::string& path);

// Whether the file (path from the root) is the product's: anything outside
// tests/, bench/ and the testing/ folders.
bool isProductFile(const std::string& path);

class Rules {
 public:
  // subLayers: per row folder, its sub-layers (parseSubLayers).
  Rules(std::vector<Row> rows, std::map<std::string, std::vector<std::string>> subLayers);

  // The row of a path from the root (the longest row folder it lies in), or -1.
  int rowOf(const std::string& path) const;

  // Empty when the file (path from the root) may include the path (from the
  // root); otherwise why not. A product file includes no header of a
  // testing/ folder, whatever its layer.
  std::string check(const std::string& file, const std::string& included) const;

  const std::vector<Row>& rows() const { return rows_; }

 private:
  // The sub-layer of a path inside a folder with sub-layers: its index in the
  // table, the top (the table's size) for a file of the folder itself that
  // the table does not name, or -1 for a sub-folder the table does not name.
  int subLayerOf(const std::vector<std::string>& layers, const std::string& rest) const;

  std::vector<Row> rows_;
  std::map<std::string, std::vector<std::string>> subLayers_;
};

// The paths that the #include lines of a C or C++ text name: "..." always,
// <...> only when the path lies in a row of the rules (our own stand-in
// headers, included as the real ones would be).
std::vector<std::string> includedPaths(const std::string& text, const Rules& rules);

}  // namespace layers
