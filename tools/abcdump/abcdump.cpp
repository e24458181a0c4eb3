// abcdump FILE: prints an archive as JSON, in the layout of the reference
// dumps of the test fixtures. Exit status 0 when everything was read; 1 when
// the archive could not be opened or some part of it could not be read (the
// reader's error texts go to stderr; the dump holds what could be read).
#include "abc/abca/error_log.h"
#include "abc/factory/i_factory.h"
#include "tools/abcdump/archive_dump.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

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
        zabc::dump::JsonSink out(std::cout);
        zabc::dump::dumpArchive(archive, label, out);
        std::cout << "\n";
    } catch (const std::exception& e) {
        std::cerr << "abcdump: " << e.what() << "\n";
        return 1;
    }
    std::cout.flush();
    // What could not be read is missing from the dump: say what and fail.
    const uint64_t errors = archive.getNumErrors();
    if (errors == 0)
        return 0;
    const std::vector<std::string> texts = archive.getErrorTexts();
    for (const std::string& text : texts)
        std::cerr << "abcdump: " << text << "\n";
    std::cerr << "abcdump: " << path << " was read only in part: " << errors
              << (errors == 1 ? " read failed" : " reads failed");
    if (texts.size() >= zabc::AbcA::ErrorLog::kMaxErrorTexts)
        std::cerr << " (only the first " << texts.size() << " different texts are shown)";
    std::cerr << "\n";
    return 1;
}
