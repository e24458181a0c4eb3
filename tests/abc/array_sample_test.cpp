// Storage of array samples: a big sample's storage serves a later sample of
// about its size once the first is gone, and never while it is held; the
// pages of freed samples serve later samples of other sizes without being
// faulted in afresh, a front cut off a freed block joins what is left of
// it when its sample goes, and every sample keeps its own values.
#include "abc/alembic.h"
#include "tests/abc/ogawa_writer.h"
#include "tests/common/sanitizers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sys/resource.h>
#include <vector>

using namespace zabc::AbcGeom;

namespace {

using abctest::OgawaWriter;

// An archive whose top compound holds the int32 array "a" with one sample per
// entry of sizes, sample k filled with k * 1000 + i.
std::vector<unsigned char> arrayArchive(const std::vector<int>& sizes)
{
    OgawaWriter w;
    std::vector<uint64_t> slots;
    for (size_t k = 0; k < sizes.size(); ++k) {
        std::vector<unsigned char> payload(16, 0);
        for (int i = 0; i < sizes[k]; ++i) {
            const int32_t v = static_cast<int32_t>(k * 1000 + i);
            unsigned char b[4];
            std::memcpy(b, &v, 4);
            payload.insert(payload.end(), b, b + 4);
        }
        slots.push_back(w.data(payload));
        slots.push_back(OgawaWriter::kEmptyData);
    }
    // int32 array, sizes in one byte, every sample stored, metadata 0, name "a".
    const std::vector<unsigned char> header {
        0x62, 0x10, 0, 0, static_cast<unsigned char>(sizes.size()), 1, 'a'};
    const uint64_t props = w.group({w.group(slots), w.data(header)});
    return w.finish(w.group({props, w.data(OgawaWriter::objectHeaders({}))}));
}

TEST(ArraySampleTest, BigStorageIsReusedOnlyOnceItsSampleIsGone)
{
    const std::vector<int> sizes {200000, 200000, 200000, 1000, 150000};
    const std::vector<unsigned char> bytes = arrayArchive(sizes);
    const IArchive a = IArchive::fromBuffer(bytes.data(), bytes.size());
    ASSERT_TRUE(a.valid()) << a.getErrorText();
    const IInt32ArrayProperty prop(a.getTop().getProperties(), "a");
    ASSERT_EQ(prop.getNumSamples(), sizes.size());

    auto check = [&](const Int32ArraySamplePtr& s, size_t k) {
        ASSERT_TRUE(s) << k << ": " << a.getErrorText();
        ASSERT_EQ(s->size(), size_t(sizes[k]));
        for (int i = 0; i < sizes[k]; i += 997)
            ASSERT_EQ((*s)[size_t(i)], int32_t(k * 1000 + i)) << "sample " << k << " element " << i;
    };
    Int32ArraySamplePtr held = prop.getValue(ISampleSelector(index_t(0)));
    check(held, 0);
    const void* heldStorage = held->get();
    const void* freedStorage = nullptr;
    {
        const Int32ArraySamplePtr second = prop.getValue(ISampleSelector(index_t(1)));
        check(second, 1);
        EXPECT_NE(static_cast<const void*>(second->get()), heldStorage)
            << "storage in use is never handed out";
        freedStorage = second->get();
    }
    // Other storage taken meanwhile does not take the freed sample's.
    std::vector<char> meanwhile(size_t(sizes[1]) * 4 + 16, 1);
    const Int32ArraySamplePtr third = prop.getValue(ISampleSelector(index_t(2)));
    check(third, 2);
    EXPECT_EQ(static_cast<const void*>(third->get()), freedStorage) << "freed storage serves the next sample";
    EXPECT_NE(static_cast<const void*>(meanwhile.data()), freedStorage);
    check(held, 0);
    // Samples of other sizes get storage of their own and read right.
    check(prop.getValue(ISampleSelector(index_t(3))), 3);
    check(prop.getValue(ISampleSelector(index_t(4))), 4);
    check(held, 0);
}

// Page faults the calling thread took while run() ran.
template <class F> long faultsDuring(F run)
{
    struct rusage before {
    }, after {};
    getrusage(RUSAGE_THREAD, &before);
    run();
    getrusage(RUSAGE_THREAD, &after);
    return after.ru_minflt - before.ru_minflt;
}

TEST(ArraySampleTest, FreedPagesServeSamplesOfOtherSizes)
{
    // 3 MB and 1.5 MB, freed together, then 4 MB from both; freed again,
    // then 1 MB and 2 MB cut from it.
    const std::vector<int> sizes {750000, 375000, 1000000, 250000, 500000};
    const std::vector<unsigned char> bytes = arrayArchive(sizes);
    const IArchive a = IArchive::fromBuffer(bytes.data(), bytes.size());
    ASSERT_TRUE(a.valid()) << a.getErrorText();
    const IInt32ArrayProperty prop(a.getTop().getProperties(), "a");
    ASSERT_EQ(prop.getNumSamples(), sizes.size());
    auto read = [&](size_t k) {
        Int32ArraySamplePtr s;
        const long faults = faultsDuring([&] { s = prop.getValue(ISampleSelector(index_t(k))); });
        EXPECT_TRUE(s) << k << ": " << a.getErrorText();
        // Fresh storage faults in each of its pages as the values are read
        // into it; storage made of kept pages hardly any (but for the shadow
        // memory ThreadSanitizer gives it afresh).
        const long pages = long(sizes[k]) * 4 / 4096;
        if (k >= 2 && !ztest::kThreadSanitizer) {
            EXPECT_LT(faults, pages / 4)
                << "sample " << k << " took " << faults << " faults for " << pages << " pages";
        }
        return s;
    };
    auto check = [&](const Int32ArraySamplePtr& s, size_t k) {
        ASSERT_TRUE(s);
        ASSERT_EQ(s->size(), size_t(sizes[k]));
        for (int i = 0; i < sizes[k]; ++i) {
            if ((*s)[size_t(i)] != int32_t(k * 1000 + i)) {
                FAIL() << "sample " << k << " element " << i << " is " << (*s)[size_t(i)];
            }
        }
    };
    {
        const Int32ArraySamplePtr s0 = read(0), s1 = read(1);
        check(s0, 0);
        check(s1, 1);
    }
    {
        const Int32ArraySamplePtr s2 = read(2);
        check(s2, 2);
    }
    const Int32ArraySamplePtr s3 = read(3), s4 = read(4);
    check(s3, 3);
    check(s4, 4);
    const char* b3 = reinterpret_cast<const char*>(s3->get());
    const char* b4 = reinterpret_cast<const char*>(s4->get());
    EXPECT_TRUE(b3 + s3->size() * 4 <= b4 || b4 + s4->size() * 4 <= b3) << "two held samples share storage";
}

// A small sample cut from the front of a freed big one gives its pages back
// to what is left of that block, so that the next big sample finds it whole
// again instead of pages moved together from pieces (which on some virtual
// machines cost a third of fresh ones when first written).
TEST(ArraySampleTest, AFreedFrontJoinsWhatIsLeftOfItsBlock)
{
    const std::vector<int> sizes {1000000, 250000, 1000000, 250000, 1000000};
    const std::vector<unsigned char> bytes = arrayArchive(sizes);
    const IArchive a = IArchive::fromBuffer(bytes.data(), bytes.size());
    ASSERT_TRUE(a.valid()) << a.getErrorText();
    const IInt32ArrayProperty prop(a.getTop().getProperties(), "a");
    ASSERT_EQ(prop.getNumSamples(), sizes.size());
    const void* big = nullptr;
    for (size_t k = 0; k < sizes.size(); ++k) {
        const Int32ArraySamplePtr s = prop.getValue(ISampleSelector(index_t(k)));
        ASSERT_TRUE(s) << a.getErrorText();
        ASSERT_EQ(s->size(), size_t(sizes[k]));
        EXPECT_EQ((*s)[size_t(sizes[k] - 1)], int32_t(k * 1000 + sizes[k] - 1)) << "sample " << k;
        if (k == 0)
            big = s->get();
        else
            EXPECT_EQ(static_cast<const void*>(s->get()), big)
                << "sample " << k << " is not served by the first sample's block, whole or its front";
    }
}

// Samples of mixed sizes read, held and dropped in turn: each keeps its own
// values whatever storage it was given.
TEST(ArraySampleTest, SamplesOfMixedSizesKeepTheirValues)
{
    const std::vector<int> sizes {300000, 40000, 700000, 120000, 520000, 300001, 1100000, 16000, 250000};
    const std::vector<unsigned char> bytes = arrayArchive(sizes);
    const IArchive a = IArchive::fromBuffer(bytes.data(), bytes.size());
    ASSERT_TRUE(a.valid()) << a.getErrorText();
    const IInt32ArrayProperty prop(a.getTop().getProperties(), "a");
    // Which samples are held after each step; a sample not listed is dropped.
    const std::vector<std::vector<size_t>> steps {
        {0, 1, 2}, {2, 3}, {3, 4, 5}, {6}, {6, 7, 0}, {8, 1, 2}, {4, 5, 6, 3}, {}};
    std::vector<Int32ArraySamplePtr> held(sizes.size());
    for (size_t step = 0; step < steps.size(); ++step) {
        std::vector<Int32ArraySamplePtr> next(sizes.size());
        for (size_t k : steps[step])
            next[k] = held[k] ? held[k] : prop.getValue(ISampleSelector(index_t(k)));
        held.swap(next);
        next.clear();
        for (size_t k = 0; k < held.size(); ++k) {
            if (!held[k])
                continue;
            ASSERT_EQ(held[k]->size(), size_t(sizes[k])) << "step " << step;
            for (int i = 0; i < sizes[k]; ++i) {
                if ((*held[k])[size_t(i)] != int32_t(k * 1000 + i)) {
                    FAIL() << "step " << step << " sample " << k << " element " << i;
                }
            }
        }
    }
}

} // namespace
