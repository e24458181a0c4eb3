// Writes the fuzz seeds made with the tests' archive builder into a folder:
//   abc_write_fuzz_seeds DIR
// Instance cycles of two and three objects with a triangle mesh in each
// object of the loop: shapes the sample archives lack.
#include "tests/abc/ogawa_writer.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

bool write(const std::string& path, const abctest::InstanceTree& tree)
{
    const std::vector<unsigned char> bytes = tree.bytes();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "abc_write_fuzz_seeds: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: abc_write_fuzz_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    ::mkdir(dir.c_str(), 0777);

    abctest::InstanceTree two;
    two.add("/A");
    two.add("/B");
    two.addTriangle("/A/tri");
    two.addTriangle("/B/tri");
    two.add("/A/i1", "/B");
    two.add("/B/i2", "/A");

    abctest::InstanceTree three;
    for (const char* o : {"/A", "/B", "/C"}) {
        three.add(o);
        three.addTriangle(std::string(o) + "/tri");
    }
    three.add("/A/i", "/B");
    three.add("/B/i", "/C");
    three.add("/C/i", "/A");

    return write(dir + "/instance_cycle_2.abc", two) && write(dir + "/instance_cycle_3.abc", three) ? 0 : 1;
}
