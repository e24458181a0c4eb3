// abcdump FILE: prints an archive as JSON, in the layout of the reference
// dumps of the test fixtures. Exit status 0 when everything was read and
// printed; 1 when the archive could not be opened, some part of it could not
// be read (the reader's error texts go to stderr; the dump holds what could
// be read) or the dump could not be written; 2 for a wrong command line.
#include "abc/abca/error_log.h"
#include "abc/factory/i_factory.h"
#include "tools/abcdump/archive_dump.h"
#include "tools/common/standard_output.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: abcdump FILE\n";

} // namespace

int main(int argc, char** argv)
{
    ztools::CheckedStandardOutput output;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kUsage;
        return output.finish("abcdump");
    }
    if (argc != 2) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string path = argv[1];
    zabc::AbcCoreFactory::IFactory factory;
    zabc::AbcCoreFactory::IFactory::CoreType core;
    zabc::Abc::IArchive archive = factory.getArchive(path, core);
    if (!archive.valid()) {
        // The readers name the file in most of their reasons, not in all
        // (a read past the end of a cut-short file): the user is told which
        // file it was either way.
        const std::string why = archive.getErrorText();
        std::cerr << "abcdump: " << (why.find(path) == std::string::npos ? path + ": " : "") << why << "\n";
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
    // A dump cut short by a full disk is no dump: say so and fail.
    const int written = output.finish("abcdump");
    // What could not be read is missing from the dump: say what and fail.
    const uint64_t errors = archive.getNumErrors();
    if (errors == 0)
        return written;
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
