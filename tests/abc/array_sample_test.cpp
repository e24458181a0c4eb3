// Storage of array samples: a big sample's storage serves a later sample of
// about its size once the first is gone, and never while it is held.
#include "abc/alembic.h"
#include "tests/abc/ogawa_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

} // namespace
