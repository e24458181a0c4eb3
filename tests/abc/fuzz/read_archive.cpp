#include "tests/abc/fuzz/read_archive.h"

#include "abc/abca/limits.h"
#include "tools/abcdump/archive_dump.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

namespace abcfuzz {

namespace {

// Objects the instanced walk opens at most: instances can make a small file
// stand for an exponentially large (but finite) tree.
constexpr size_t kMaxWalked = 20000;

void walkInstancedTree(const zabc::Abc::IArchive& archive)
{
    std::vector<std::pair<zabc::Abc::IObject, size_t>> stack {{archive.getTop(), 0}};
    size_t walked = 0;
    while (!stack.empty() && walked < kMaxWalked) {
        const std::pair<zabc::Abc::IObject, size_t> o = stack.back();
        stack.pop_back();
        ++walked;
        if (o.second > zabc::AbcA::kMaxGroupDepth)
            std::abort();
        for (size_t i = 0; i < o.first.getNumChildren(); ++i) {
            zabc::Abc::IObject child(o.first, o.first.getChildHeader(i).getName());
            if (child.valid())
                stack.emplace_back(std::move(child), o.second + 1);
        }
    }
}

} // namespace

void readWholeArchive(const zabc::Abc::IArchive& archive)
{
    for (uint32_t i = 0; i < archive.getNumTimeSamplings(); ++i) {
        const auto ts = archive.getTimeSampling(i);
        if (!ts)
            continue;
        for (double t : {-1.0, 0.0, 0.5, 1.0, 1e9, std::nan("")})
            (void)ts->getFloorIndex(t, 10), (void)ts->getCeilIndex(t, 10), (void)ts->getNearIndex(t, 10);
    }
    zabc::dump::DumpOptions options;
    options.maxSamples = 16;
    (void)zabc::dump::dumpArchive(archive, "fuzz", options).toString();
    walkInstancedTree(archive);
}

} // namespace abcfuzz
