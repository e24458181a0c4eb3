/*
 * Reads the layer rules from markdown tables and checks one include against them. tables() splits
 * the text into header-and-body tables; parseLayerTable and parseSubLayers each take the first
 * table whose header fits. Rules::check maps both paths to rows with rowOf and compares the rows.
 * For two paths in the same row, it compares their sub-layers instead. includedPaths pulls the
 * paths from a file's #include lines so that they can be passed to check.
 */
#include "tests/layers/layer_rules.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace layers {

namespace {

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  // A string of only blanks or tabs trims to an empty one.
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The cells of a markdown table line ("| a | b |"), or none for another line.
std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  const std::string t = trim(line);
  // A line is a table line only if it starts and ends with '|'. "| a | b |" gives the cells "a"
  // and "b", and "||" gives one empty cell, so a table line never yields an empty vector.
  if (t.size() < 2 || t.front() != '|' || t.back() != '|') return out;
  std::string cell;
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    if (t[i] == '|') {
      out.push_back(trim(cell));
      cell.clear();
    } else {
      cell += t[i];
    }
  }
  out.push_back(trim(cell));
  return out;
}

// A rule row such as "| --- | :-: |" has only '-', ':' and blanks in each cell; an empty cell also
// passes.
bool isRule(const std::vector<std::string>& row) {
  for (const std::string& c : row)
    if (c.find_first_not_of("-: ") != std::string::npos) return false;
  return !row.empty();
}

// The names in backticks of a cell.
std::vector<std::string> quoted(const std::string& cell) {
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    const size_t b = cell.find('`', at);
    if (b == std::string::npos) break;
    const size_t e = cell.find('`', b + 1);
    // A backtick with no closing partner ends the scan, and the text after it is dropped.
    if (e == std::string::npos) break;
    out.push_back(cell.substr(b + 1, e - b - 1));
    at = e + 1;
  }
  return out;
}

// The tables of a markdown text: header cells, then the body rows.
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> body;
};

// A table starts when a rule row follows another table line, which becomes its header; any
// non-table line closes it. Tables are pushed only while none is open, so `open` never points at a
// moved element.
std::vector<Table> tables(const std::string& markdown) {
  std::vector<Table> out;
  std::istringstream in(markdown);
  std::string line;
  Table* open = nullptr;
  std::vector<std::string> previous;
  while (std::getline(in, line)) {
    const std::vector<std::string> row = cells(line);
    if (row.empty()) {
      open = nullptr;
      previous.clear();
      continue;
    }
    if (open) {
      open->body.push_back(row);
    } else if (isRule(row) && !previous.empty()) {
      out.push_back(Table{previous, {}});
      open = &out.back();
    }
    // Keeping the last row lets the next line, if it is a rule, take this row as its header.
    previous = row;
  }
  return out;
}

int column(const std::vector<std::string>& header, const std::string& name) {
  for (size_t i = 0; i < header.size(); ++i)
    if (header[i] == name) return static_cast<int>(i);
  return -1;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

std::string parseLayerTable(const std::string& markdown, std::vector<Row>* rows) {
  rows->clear();
  for (const Table& t : tables(markdown)) {
    const int folderAt = column(t.header, "folder"), includesAt = column(t.header, "includes");
    // A table without both columns is skipped, and the search goes on to the next table.
    if (folderAt < 0 || includesAt < 0) continue;
    std::set<std::string> above;
    for (const std::vector<std::string>& r : t.body) {
      if (static_cast<int>(r.size()) <= std::max(folderAt, includesAt)) return "a short row in the layer table";
      const std::vector<std::string> folders = quoted(r[folderAt]);
      // The folder cell must hold exactly one name in backticks, ending in '/'.
      if (folders.size() != 1 || folders[0].empty() || folders[0].back() != '/')
        return "a row names no single folder: \"" + r[folderAt] + "\"";
      Row row;
      row.folder = folders[0];
      if (above.count(row.folder)) return row.folder + " has two rows";
      // At this point rows holds only this table's earlier rows, so "any" means every row above it
      // in order.
      if (r[includesAt] == "any") {
        for (const Row& lower : *rows) row.includes.push_back(lower.folder);
      } else {
        for (const std::string& f : quoted(r[includesAt])) {
          // An include may only name a row above, so the layers point down. For "a/ includes b/"
          // with b/ below it, this fails.
          if (!above.count(f)) return row.folder + " includes " + f + ", which is not a row above it";
          row.includes.push_back(f);
        }
      }
      above.insert(row.folder);
      rows->push_back(row);
    }
    // Only the first matching table is read, even if it has no rows.
    return rows->empty() ? "the layer table has no rows" : "";
  }
  return "no table with the columns \"folder\" and \"includes\"";
}

std::vector<std::string> parseSubLayers(const std::string& markdown) {
  std::vector<std::string> out;
  for (const Table& t : tables(markdown)) {
    if (t.header.empty() || t.header[0] != "folder") continue;
    for (const std::vector<std::string>& r : t.body) {
      // r[0] always exists because a table line yields at least one cell; rows with zero or
      // several names are skipped.
      const std::vector<std::string> names = quoted(r[0]);
      if (names.size() == 1) out.push_back(names[0]);
    }
    break;
  }
  return out;
}

bool isTestingPath(const std::string& path) {
  // This matches "testing/" at the start or as any inner folder, for example "base/testing/x.h".
  return startsWith(path, "testing/") || path.find("/testing/") != std::string::npos;
}

bool isProductFile(const std::string& path) {
  return !startsWith(path, "tests/") && !startsWith(path, "bench/") && !isTestingPath(path);
}

Rules::Rules(std::vector<Row> rows, std::map<std::string, std::vector<std::string>> subLayers)
    : rows_(std::move(rows)), subLayers_(std::move(subLayers)) {}

int Rules::rowOf(const std::string& path) const {
  int best = -1;
  for (size_t i = 0; i < rows_.size(); ++i) {
    // This is a plain string prefix test, and the longest folder wins: with rows "a/" and "a/b/",
    // "a/b/c.h" falls in "a/b/".
    if (startsWith(path, rows_[i].folder) && (best < 0 || rows_[i].folder.size() > rows_[best].folder.size()))
      best = static_cast<int>(i);
  }
  return best;
}

int Rules::subLayerOf(const std::vector<std::string>& layers, const std::string& rest) const {
  for (size_t i = 0; i < layers.size(); ++i) {
    const std::string& l = layers[i];
    // A name ending in '/' matches as a prefix, and any other name must match exactly. With
    // {"ogawa/", "alembic.h"}, "ogawa/x.h" gives 0, "alembic.h" gives 1, "other.h" gives 2 and
    // "newpart/x.cpp" gives -1.
    if (l.back() == '/' ? startsWith(rest, l) : rest == l) return static_cast<int>(i);
  }
  return rest.find('/') == std::string::npos ? static_cast<int>(layers.size()) : -1;
}

std::string Rules::check(const std::string& file, const std::string& included) const {
  const int from = rowOf(file);
  if (from < 0) return file + " lies in no folder of the layer table";
  const int to = rowOf(included);
  if (to < 0) return "";  // not ours: a system or library header
  // The testing test comes before the row comparison, so it holds even inside one row.
  if (isProductFile(file) && isTestingPath(included))
    return file + " includes " + included +
           ": a testing header, which only tests, benchmarks and testing/ folders include";
  const Row& row = rows_[from];
  const std::string& target = rows_[to].folder;
  if (to != from) {
    if (std::find(row.includes.begin(), row.includes.end(), target) != row.includes.end()) return "";
    return file + " (" + row.folder + ") includes " + included + ": " + target +
           (to > from ? " is a higher layer" : " is not in the includes of " + row.folder);
  }
  auto sub = subLayers_.find(row.folder);
  // A row without sub-layers lets its files include each other freely.
  if (sub == subLayers_.end() || sub->second.empty()) return "";
  // Both paths are taken relative to the row folder, because the sub-layer names are relative to
  // it.
  const int a = subLayerOf(sub->second, file.substr(row.folder.size()));
  const int b = subLayerOf(sub->second, included.substr(row.folder.size()));
  if (a < 0) return file + " lies in no sub-layer of " + row.folder + "README.md";
  if (b < 0) return included + " lies in no sub-layer of " + row.folder + "README.md";
  // An equal or lower sub-layer passes; only a higher one fails.
  if (b > a) return file + " includes " + included + ", a higher sub-layer of " + row.folder;
  return "";
}

std::vector<std::string> includedPaths(const std::string& text, const Rules& rules) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // '#', "include", then a path between "" or <>, blanks allowed between.
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') continue;
    at = line.find_first_not_of(" \t", at + 1);
    // The 7 is the length of "include".
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) continue;
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || (line[at] != '"' && line[at] != '<')) continue;
    const char close = line[at] == '"' ? '"' : '>';
    const size_t end = line.find(close, at + 1);
    if (end == std::string::npos) continue;
    const std::string path = line.substr(at + 1, end - at - 1);
    // Angle includes are kept only when they lie in a row, so system headers drop out before
    // check.
    if (close == '"' || rules.rowOf(path) >= 0) out.push_back(path);
  }
  return out;
}

}  // namespace layers
