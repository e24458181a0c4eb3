// abcdump FILE: prints an archive as JSON, in the layout of the reference
// dumps of the test fixtures.
#include "abc/dump/archive_dump.h"
#include "abc/factory/i_factory.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::cerr << "usage: abcdump FILE\n";
        return 2;
    }
    const std::string path = argv[1];
    zabc::AbcCoreFactory::IFactory factory;
    zabc::AbcCoreFactory::IFactory::CoreType core;
    zabc::Abc::IArchive archive = factory.getArchive(path, core);
    if (!archive.valid()) {
        std::cerr << "abcdump: " << archive.getErrorText() << "\n";
        return 1;
    }
    const size_t slash = path.find_last_of('/');
    const std::string label = slash == std::string::npos ? path : path.substr(slash + 1);
    try {
        zabc::dump::dumpArchive(archive, label).write(std::cout);
        std::cout << "\n";
    } catch (const std::exception& e) {
        std::cerr << "abcdump: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
