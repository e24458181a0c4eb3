#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meshfile/preview_object_table.h"
#include "znmesh_builder.h"

namespace {

std::string serialize(PreviewObjectTable& t) {
  ErrorChain err;
  uint32_t size = 0;
  t.serialize(err, nullptr, size);
  std::vector<unsigned char> buf(size + 16, 0xCD);  // guard bytes past the end
  uint32_t again = 0;
  t.serialize(err, buf.data(), again);
  EXPECT_TRUE(err.isEmpty());
  for (size_t i = size; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xCD) << "wrote past the sized buffer";
  return std::string(buf.begin(), buf.begin() + size);
}

}  // namespace

TEST(PreviewObjectTable, EmptyTable) {
  PreviewObjectTable t;
  t.setTotal2(5);
  t.setTotal3(6);
  t.setTotal4(7);
  zntest::Bytes want;
  want.u32(0).u32(0).u32(5).u32(6).u32(7).u32(0);
  EXPECT_EQ(serialize(t), want.str());
}

TEST(PreviewObjectTable, OneObject) {
  PreviewObjectTable t;
  PreviewObjectInfo o(7, "abc");
  o.addCounts(4, 5);
  o.addCounts(6, 15);
  o.setItemRange(0, 5);
  o.setVoxelRange(3, 4);
  t.addObject(o);
  zntest::Bytes want;
  want.u32(10).u32(20).u32(0).u32(0).u32(0).u32(1);
  want.u32(7).u32(3).raw("abc").u32(10).u32(20).u32(0).u32(5).u32(3).u32(4);
  const std::string got = serialize(t);
  EXPECT_EQ(got.size(), 24u + 35u);
  EXPECT_EQ(got, want.str());
  EXPECT_EQ(t.getTotal(0), 10u);
  EXPECT_EQ(t.getTotal(1), 20u);
}

TEST(PreviewObjectTable, LongNameIsCutAndRecordsAreReplaced) {
  PreviewObjectTable t;
  const std::string name(2000, 'n');
  t.addObject(PreviewObjectInfo(1, name.c_str()));
  t.addObject(PreviewObjectInfo());  // default: id -1, no name
  zntest::Bytes want;
  want.u32(0).u32(0).u32(0).u32(0).u32(0).u32(2);
  want.u32(1).u32(1024).raw(name.substr(0, 1024)).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
  want.u32(0xFFFFFFFFu).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
  EXPECT_EQ(serialize(t), want.str());

  PreviewObjectInfo r(9, "x");
  r.flag1 = 3;
  t.setObject(1, r);
  const PreviewObjectInfo back = t.getObject(1);
  EXPECT_EQ(back.id, 9u);
  EXPECT_STREQ(back.name.ptr(), "x");
  EXPECT_EQ(back.flag1, 3);
}
