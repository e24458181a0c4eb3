// abcdump FILE: prints an archive as JSON, in the layout of the reference
// dumps of the test fixtures. Exit status 0 when everything was read and
// printed; 1 when the archive could not be opened, some part of it could not
// be read (the reader's error texts go to stderr; the dump holds what could
// be read) or the dump could not be written; 2 for a wrong command line.
#include "abc/abca/error_log.h"
#include "abc/factory/i_factory.h"
#include "base/path_utils.h"
#include "text/shown_text.h"
#include "tools/abcdump/archive_dump.h"
#include "tools/common/file_size_limit.h"
#include "tools/common/help_option.h"
#include "tools/common/standard_descriptors.h"
#include "tools/common/standard_output.h"

#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: abcdump FILE\n";

// Gathers what is written into blocks for a stream: standard output goes
// through stdio (the checked stream keeps the order of printf and
// std::cout), a call and a lock for each character or piece, and a dump is
// tens of megabytes written a few characters at a time.
class BlockBuffer : public std::streambuf {
public:
    explicit BlockBuffer(std::ostream& out)
        : m_out(out)
    {
        setp(m_block, m_block + sizeof m_block);
    }
    ~BlockBuffer() override { sync(); }
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;

protected:
    int_type overflow(int_type c) override
    {
        if (sync() != 0)
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        if (pptr() != pbase())
            m_out.write(pbase(), pptr() - pbase());
        setp(m_block, m_block + sizeof m_block);
        return m_out ? 0 : -1;
    }

private:
    std::ostream& m_out;
    char m_block[64 << 10];
};

} // namespace

int main(int argc, char** argv)
{
    // Before any file is opened: the archive, the HDF5 server's cache.
    if (!ztools::takeClosedStandardDescriptors("abcdump"))
        return 1;
    ztools::failWritesPastTheFileSizeLimit();
    ztools::CheckedStandardOutput output;
    if (ztools::asksForHelp(argc, argv)) {
        std::cout << kUsage;
        return output.finish("abcdump");
    }
    // What is wrong with the command line, before the usage.
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        // An option is a wrong command line, not a file that is missing.
        if (argv[i][0] == '-') {
            const std::string option = ztext::shownText(argv[i]);
            std::cerr << "abcdump: unknown option " << option << ztools::namedLikeAnOption("file", option)
                      << "\n"
                      << kUsage;
            return 2;
        }
        names.push_back(ztext::shownText(argv[i]));
    }
    if (names.size() != 1) {
        if (names.empty())
            std::cerr << "abcdump: no archive named\n";
        else
            std::cerr << "abcdump: one archive at a time, not " << names.size() << " (" << names[0] << ", "
                      << names[1] << (names.size() > 2 ? ", ..." : "") << ")\n";
        std::cerr << kUsage;
        return 2;
    }
    const std::string path = argv[1];
    // The name as the user is shown it, once: the readers' texts show it so.
    const std::string shownPath = names[0];
    // The readers open the file as it is: a pipe without a writer would hold
    // them for ever, and a folder or a device is no archive either.
    bool missing = false;
    const std::string notAFile = ZUtils::whyNotReadableFile(path.c_str(), &missing);
    if (!notAFile.empty() && !missing) {
        std::cerr << "abcdump: cannot read " << shownPath << ": " << ztext::shownText(notAFile) << "\n";
        return 1;
    }
    zabc::AbcCoreFactory::IFactory factory;
    zabc::AbcCoreFactory::IFactory::CoreType core;
    zabc::Abc::IArchive archive = factory.getArchive(path, core);
    if (!archive.valid()) {
        // The readers name the file in most of their reasons, not in all
        // (a read past the end of a cut-short file): the user is told which
        // file it was either way.
        const std::string why = ztext::shownText(archive.getErrorText());
        std::cerr << "abcdump: " << (why.find(shownPath) == std::string::npos ? shownPath + ": " : "") << why
                  << "\n";
        return 1;
    }
    const size_t slash = path.find_last_of('/');
    const std::string label = slash == std::string::npos ? path : path.substr(slash + 1);
    try {
        BlockBuffer block(std::cout);
        std::ostream blocked(&block);
        zabc::dump::JsonSink out(blocked);
        zabc::dump::dumpArchive(archive, label, out);
        blocked << "\n";
    } catch (const std::exception& e) {
        std::cerr << "abcdump: " << ztext::shownText(e.what()) << "\n";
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
        std::cerr << "abcdump: " << ztext::shownText(text) << "\n";
    std::cerr << "abcdump: " << shownPath << " was read only in part: " << errors
              << (errors == 1 ? " read failed" : " reads failed");
    if (texts.size() >= zabc::AbcA::ErrorLog::kMaxErrorTexts)
        std::cerr << " (only the first " << texts.size() << " different texts are shown)";
    std::cerr << "\n";
    return 1;
}
