// Writes the seeds of the whole-table fuzz target: each fixture file with
// the index of its format table row in front.
//   image_fuzz_write_seeds OUTDIR FILE...
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "images/image_format_table.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  for (int i = 2; i < argc; ++i) {
    const ImageFormatRow* row = findImageFormatRow(argv[i]);
    if (!row) continue;
    std::ifstream in(argv[i], std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
    out.put(static_cast<char>(row - imageFormatTable));
    out << bytes.str();
    if (!out) return 1;
  }
  return 0;
}
