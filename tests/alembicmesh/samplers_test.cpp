// The sampler family on params.abc: each stored type converts to float as
// stated (half exact, bytes 0-255, uint64 above 2^63 positive, alpha
// dropped, indices not expanded), the dispatchers try the types in their
// order, and what matches no member is refused. Blending on animated
// archives.
#include "alembicmesh/file/samplers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "abc/abc/archive.h"
#include "abc/geom/poly_mesh.h"
#include "test_support.h"
#include "tests/common/json_reader.h"

using namespace zabc::Abc;
using zabc::AbcGeom::IPolyMesh;

namespace {

// The arbitrary parameters of /pm and their reference values.
class ParamsArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = alembictest::partsFile("params.abc");
    const std::string dump = alembictest::partsFile("params.json");
    REQUIRE_FIXTURE(path);
    REQUIRE_FIXTURE(dump);
    archive_ = IArchive(path);
    ASSERT_TRUE(archive_.valid());
    mesh_ = IPolyMesh(archive_.getTop(), "pm");
    ASSERT_TRUE(mesh_.valid());
    params_ = mesh_.getSchema().getArbGeomParams();
    ASSERT_TRUE(params_.valid());
    doc_ = ztest::parseJson(ztest::readTextFile(dump));
  }

  // Reference values of parameter name of /pm (sample 0), one row per element.
  std::vector<std::vector<double>> reference(const std::string& name) {
    std::vector<std::vector<double>> rows;
    for (const auto& o : doc_["objects"].items()) {
      if (o["fullName"].text() != "/pm") continue;
      for (const auto& p : o["properties"].items()) {
        if (p["name"].text() != ".geom") continue;
        for (const auto& q : p["properties"].items()) {
          if (q["name"].text() != ".arbGeomParams") continue;
          for (const auto& r : q["properties"].items()) {
            if (r["name"].text() != name) continue;
            for (const auto& v : r["samples"][0]["values"].items()) {
              std::vector<double> row;
              if (v.kind() == ztest::Json::kArray) {
                for (const auto& x : v.items()) row.push_back(x.asNumber());
              } else {
                row.push_back(v.asNumber());
              }
              rows.push_back(row);
            }
          }
        }
      }
    }
    return rows;
  }

  IArchive archive_;
  IPolyMesh mesh_;
  ICompoundProperty params_;
  ztest::Json doc_;
};

template <class T>
bool holds(VectorSampler* s) {
  return dynamic_cast<T*>(s) != nullptr;
}

TEST_F(ParamsArchive, VectorMembersConvertEachStoredType) {
  struct Row {
    const char* name;
    bool (*isMember)(VectorSampler*);
  };
  // The member each parameter lands on shows the dispatch order: a float32
  // colour of extent 3 is taken by the V3f member before C3f is tried.
  const Row rows[] = {
      {"p_v3s", holds<AbcVectorSampler<V3sTPTraits>>},    {"p_v3i", holds<AbcVectorSampler<V3iTPTraits>>},
      {"p_v3f", holds<AbcVectorSampler<V3fTPTraits>>},    {"p_v3d", holds<AbcVectorSampler<V3dTPTraits>>},
      {"p_c3h", holds<AbcVectorSampler<C3hTPTraits>>},    {"p_c3f", holds<AbcVectorSampler<V3fTPTraits>>},
      {"p_c3c", holds<AbcVectorSampler<C3cTPTraits>>},    {"p_c4h", holds<AbcVectorSampler<C4hTPTraits>>},
      {"p_c4f", holds<AbcVectorSampler<C4fTPTraits>>},    {"p_c4c", holds<AbcVectorSampler<C4cTPTraits>>},
      {"velocity", holds<AbcVectorSampler<V3fTPTraits>>},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CountedPtr<VectorSampler> s;
    ASSERT_EQ(createVectorSamplerForProperty(0.0, params_, r.name, 0, s, nullptr), 1);
    EXPECT_TRUE(r.isMember(s.get()));
    const auto want = reference(r.name);
    ASSERT_EQ(want.size(), 8u);
    ASSERT_EQ(s->size(), 8u);
    for (int i = 0; i < 8; ++i) {
      const ZUtils::Vector v = s->sample(i);
      // Exactly the stored value converted to the nearest float: halves and
      // bytes unscaled, alpha (the fourth value) not part of the result.
      EXPECT_EQ(v.x, static_cast<float>(want[i][0])) << i;
      EXPECT_EQ(v.y, static_cast<float>(want[i][1])) << i;
      EXPECT_EQ(v.z, static_cast<float>(want[i][2])) << i;
    }
  }
  CountedPtr<VectorSampler> c;
  ASSERT_EQ(createVectorSamplerForProperty(0.0, params_, "p_c3c", 0, c, nullptr), 1);
  EXPECT_EQ(c->sample(0).y, 255.0f);
}

TEST_F(ParamsArchive, ScalarMembersConvertEachStoredType) {
  const char* names[] = {"s_f32", "s_f64", "s_f16", "s_i32", "s_u32", "s_i8",
                         "s_u8",  "s_i16", "s_u16", "s_i64", "s_u64"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    CountedPtr<ScalarSampler> s;
    ASSERT_EQ(createScalarSamplerForProperty(0.0, params_, name, 0, s, nullptr), 1);
    const auto want = reference(name);
    ASSERT_EQ(s->size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(s->sample(static_cast<int>(i)), static_cast<float>(want[i][0]));
  }
  CountedPtr<ScalarSampler> u64, i8, u8;
  ASSERT_EQ(createScalarSamplerForProperty(0.0, params_, "s_u64", 0, u64, nullptr), 1);
  EXPECT_FLOAT_EQ(u64->sample(0), 9223372036854775808.0f);  // 2^63 + 1024, positive
  ASSERT_EQ(createScalarSamplerForProperty(0.0, params_, "s_i8", 0, i8, nullptr), 1);
  EXPECT_EQ(i8->sample(0), -128.0f);
  ASSERT_EQ(createScalarSamplerForProperty(0.0, params_, "s_u8", 0, u8, nullptr), 1);
  EXPECT_EQ(u8->sample(0), 255.0f);
}

TEST_F(ParamsArchive, ScalarOfTwoValuesPerElementReadsFlatValues) {
  CountedPtr<ScalarSampler> s;
  ASSERT_EQ(createScalarSamplerForProperty(0.0, params_, "s_f32x2", 0, s, nullptr), 1);
  EXPECT_NE(dynamic_cast<AbcScalarSampler<Float32TPTraits>*>(s.get()), nullptr);
  ASSERT_EQ(s->size(), 8u);
  const float flat[8] = {0, 0, 1, -0.5f, 2, -1, 3, -1.5f};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s->sample(i), flat[i]) << i;
  // Float32 of extent 2 is no vector member.
  CountedPtr<VectorSampler> v;
  EXPECT_EQ(createVectorSamplerForProperty(0.0, params_, "s_f32x2", 0, v, nullptr), 0);
}

TEST_F(ParamsArchive, IndexedParameterKeepsStoredValuesAndGivesIndices) {
  CountedPtr<VectorSampler> s;
  IUInt32ArrayProperty indices;
  ASSERT_EQ(createVectorSamplerForProperty(0.0, params_, "p_idx", 0, s, &indices), 1);
  EXPECT_EQ(s->size(), 4u);
  ASSERT_TRUE(indices.valid());
  UInt32ArraySamplePtr idx = indices.getValue(ISampleSelector(0));
  ASSERT_TRUE(idx);
  EXPECT_EQ(idx->size(), 24u);
  // Without an index property to fill, nothing comes back.
  CountedPtr<VectorSampler> t;
  EXPECT_EQ(createVectorSamplerForProperty(0.0, params_, "p_idx", 0, t, nullptr), 1);
  EXPECT_EQ(t->size(), 4u);
}

TEST_F(ParamsArchive, RefusalsLeaveTheHolderAlone) {
  CountedPtr<VectorSampler> v;
  ASSERT_EQ(createVectorSamplerForProperty(0.0, params_, "p_v3f", 0, v, nullptr), 1);
  VectorSampler* before = v.get();
  CountedPtr<ScalarSampler> s;
  ASSERT_EQ(createScalarSamplerForProperty(0.0, params_, "s_f32", 0, s, nullptr), 1);
  ScalarSampler* sBefore = s.get();
  const char* refused[] = {"s_bool", "s_str", "no_such_param", ""};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(createVectorSamplerForProperty(0.0, params_, name, 0, v, nullptr), 0);
    EXPECT_EQ(createScalarSamplerForProperty(0.0, params_, name, 0, s, nullptr), 0);
    EXPECT_EQ(v.get(), before);
    EXPECT_EQ(s.get(), sBefore);
    const zabc::AbcA::PropertyHeader* h = params_.getPropertyHeader(name);
    if (h) {
      EXPECT_EQ(isScalarGeomParam(*h), 0);
      EXPECT_EQ(isVectorGeomParam(*h), 0);
    }
  }
  // A null name is as empty as "".
  EXPECT_EQ(createScalarSamplerForProperty(0.0, params_, ZUtils::CharString(), 0, s, nullptr), 0);
  EXPECT_EQ(s.get(), sBefore);
}

TEST_F(ParamsArchive, ParameterTestsSortVectorAndScalarTypes) {
  EXPECT_EQ(isVectorGeomParam(*params_.getPropertyHeader("p_c4c")), 1);
  // The one-component types ignore the extent, so a byte colour passes the
  // scalar test too: collecting names tests vectors first for that reason.
  EXPECT_EQ(isScalarGeomParam(*params_.getPropertyHeader("p_c4c")), 1);
  EXPECT_EQ(isVectorGeomParam(*params_.getPropertyHeader("p_idx")), 1);
  EXPECT_EQ(isScalarGeomParam(*params_.getPropertyHeader("s_u64")), 1);
  EXPECT_EQ(isScalarGeomParam(*params_.getPropertyHeader("s_f32x2")), 1);
  EXPECT_EQ(isVectorGeomParam(*params_.getPropertyHeader("s_f32x2")), 0);
}

// Positions of an archive mesh through the P3f member.
CountedPtr<VectorSampler> positionsAt(const std::string& file, const std::string& object, double t, int interpolate) {
  IArchive archive(alembictest::partsFile(file));
  IPolyMesh mesh(archive.getTop(), object);
  CountedPtr<VectorSampler> s;
  createSampler<P3fTPTraits>(t, mesh.getSchema().getPositionsProperty(), interpolate, s);
  return s;
}

TEST(Samplers, BlendsHalfwayBetweenSamples) {
  REQUIRE_FIXTURE(alembictest::partsFile("params.abc"));
  // /pm_anim: sample 1 is sample 0 moved and twice as big, at 0 and 1/24 s.
  CountedPtr<VectorSampler> a = positionsAt("params.abc", "pm_anim", 0.0, 0);
  CountedPtr<VectorSampler> b = positionsAt("params.abc", "pm_anim", 1.0 / 24.0, 0);
  CountedPtr<VectorSampler> mid = positionsAt("params.abc", "pm_anim", 0.5 / 24.0, 1);
  CountedPtr<VectorSampler> noBlend = positionsAt("params.abc", "pm_anim", 0.5 / 24.0, 0);
  ASSERT_EQ(a->size(), 8u);
  ASSERT_EQ(mid->size(), 8u);
  auto* blending = dynamic_cast<AbcVectorSampler<P3fTPTraits>*>(mid.get());
  ASSERT_NE(blending, nullptr);
  EXPECT_TRUE(blending->isBlending());
  for (int i = 0; i < 8; ++i) {
    const ZUtils::Vector p = a->sample(i), q = b->sample(i), m = mid->sample(i);
    EXPECT_FLOAT_EQ(m.x, p.x * 0.5f + q.x * 0.5f);
    EXPECT_FLOAT_EQ(m.y, p.y * 0.5f + q.y * 0.5f);
    EXPECT_FLOAT_EQ(m.z, p.z * 0.5f + q.z * 0.5f);
    // Without interpolation only the floor sample is read.
    EXPECT_EQ(noBlend->sample(i).x, p.x);
  }
}

TEST(Samplers, ChangingElementCountTurnsBlendingOff) {
  REQUIRE_FIXTURE(alembictest::partsFile("poly_hetero.abc"));
  // /h: 4 points at 0, 6 points at 1/24.
  CountedPtr<VectorSampler> s = positionsAt("poly_hetero.abc", "h", 0.5 / 24.0, 1);
  CountedPtr<VectorSampler> first = positionsAt("poly_hetero.abc", "h", 0.0, 0);
  ASSERT_EQ(s->size(), 4u);
  auto* member = dynamic_cast<AbcVectorSampler<P3fTPTraits>*>(s.get());
  ASSERT_NE(member, nullptr);
  EXPECT_FALSE(member->isBlending());
  EXPECT_TRUE(member->getSample1());  // read, but never used
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s->sample(i).x, first->sample(i).x);
}

TEST(Samplers, InvalidOrEmptyPropertyGivesEmptySampler) {
  REQUIRE_FIXTURE(alembictest::partsFile("poly_basic.abc"));
  IArchive archive(alembictest::partsFile("poly_basic.abc"));
  CountedPtr<VectorSampler> s;
  createSampler<P3fTPTraits>(0.0, IP3fArrayProperty(), 1, s);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size(), 0u);
  // /nosamples: P exists with no sample.
  IPolyMesh none(archive.getTop(), "nosamples");
  CountedPtr<VectorSampler> t;
  createSampler<P3fTPTraits>(0.0, none.getSchema().getPositionsProperty(), 1, t);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->size(), 0u);
}

}  // namespace
