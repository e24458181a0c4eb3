// Normals smoothed by an angle threshold for meshes that store none: the
// cube of poly_basic.abc, an edge on three triangles, degenerate triangles,
// and the plain per-vertex average.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "alembicmesh/build/smooth_mesh_adapters.h"
#include "build_support.h"
#include "platform/debug_output.h"

using buildtest::Built;
using buildtest::floats;
using buildtest::ints;

namespace {

struct Mesh {
  std::vector<float> points;
  std::vector<int32_t> triangles;
};

// The normals of a mesh held in memory, as the voxel build makes them.
struct Result {
  std::vector<float> normals;
  std::vector<int32_t> corners;
  bool hasCorners = false;
  uint16_t dependent = 0;
};

Result smooth(const Mesh& m, float angle) {
  MeshChannel p, t, n, nt;
  p.init(12, static_cast<uint32_t>(m.points.size() / 3), MCH_VERTICES, MCH_FACES, MCF_PER_VERTEX, 0);
  p.data = const_cast<float*>(m.points.data());
  t.init(12, static_cast<uint32_t>(m.triangles.size() / 3), MCH_FACES, 0, MCF_INDEX_LIST, 0);
  t.data = const_cast<int32_t*>(m.triangles.data());
  computeVoxelSmoothNormals(p, t, angle, n, nt);
  Result r;
  if (n.data) {
    const float* f = static_cast<const float*>(n.data);
    r.normals.assign(f, f + 3 * n.count);
    r.dependent = n.dependentId;
    EXPECT_EQ(n.flags & ~static_cast<uint32_t>(MCF_OWNS_DATA), static_cast<uint32_t>(MCF_PER_VERTEX));
  }
  if (nt.data) {
    r.hasCorners = true;
    const int32_t* c = static_cast<const int32_t*>(nt.data);
    r.corners.assign(c, c + 3 * nt.count);
    EXPECT_EQ(nt.dependentId, 0);
    EXPECT_EQ(nt.flags & ~static_cast<uint32_t>(MCF_OWNS_DATA), static_cast<uint32_t>(MCF_INDEX_LIST));
  }
  n.freeMem();
  nt.freeMem();
  return r;
}

void expectFinite(const std::vector<float>& v, const std::string& what) {
  for (size_t k = 0; k < v.size(); ++k) ASSERT_TRUE(std::isfinite(v[k])) << what << " value " << k;
}

float length(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A flat fan of n triangles around point 0, closed, in the xy plane.
Mesh fan(int n) {
  Mesh m;
  m.points = {0, 0, 0};
  for (int j = 0; j < n; ++j) {
    const double a = 2.0 * 3.14159265358979 * j / n;
    m.points.insert(m.points.end(), {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f});
  }
  for (int j = 0; j < n; ++j) m.triangles.insert(m.triangles.end(), {0, 1 + j, 1 + (j + 1) % n});
  return m;
}

void enableSmoothing(AlembicMeshFile& f, float angle, uint32_t flags = 0) {
  MeshFileParams p;
  p.version = 0x101;
  p.flags = flags;
  f.exchangeParams(p);
  f.setSmoothNormals(1, angle);
}

}  // namespace

TEST(AlembicSmoothNormals, CubeCreasesAtItsEdgesBelowTheThreshold) {
  struct Case {
    float angle;
    uint32_t normals;
    bool corners;
  };
  const Case cases[] = {
      {30.0f, 24, true},                       // the square diagonals are smooth, the cube's edges sharp
      {89.0f, 24, true},    {91.0f, 8, true},  // right angles are smooth from 90 degrees on
      {179.99f, 8, true},                      // still the angle-threshold computation
      {179.999f, 8, false},                    // the plain per-vertex average
      {180.0f, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    AlembicMeshFile f;
    enableSmoothing(f, c.angle);
    LOAD_PARTS(f, "poly_basic.abc");
    Built mv(f, buildtest::indexOf(f, "/grp/cube_noN"));
    ASSERT_TRUE(mv.get());
    const MeshChannel* n = mv.channel(MCH_NORMALS);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->count, c.normals);
    EXPECT_EQ(n->dependentId, c.corners ? MCH_NORMAL_FACES : MCH_FACES);
    ASSERT_EQ(mv.channel(MCH_NORMAL_FACES) != nullptr, c.corners);
    const std::vector<float> nv = floats(mv.get(), MCH_NORMALS);
    const std::vector<float> pv = floats(mv.get(), MCH_VERTICES);
    const std::vector<int> tris = ints(mv.get(), MCH_FACES);
    const std::vector<int> corners = c.corners ? ints(mv.get(), MCH_NORMAL_FACES) : tris;
    ASSERT_EQ(corners.size(), 36u);
    std::set<int> used;
    for (size_t k = 0; k < corners.size(); ++k) {
      const float* nn = &nv[3 * static_cast<size_t>(corners[k])];
      const float* p = &pv[3 * static_cast<size_t>(tris[k])];
      EXPECT_NEAR(length(nn), 1.0f, 1e-6);
      EXPECT_GT(nn[0] * p[0] + nn[1] * p[1] + nn[2] * p[2], 0.0f) << "outwards at corner " << k;
      used.insert(corners[k]);
      if (c.normals == 24) {
        // Each corner takes its own square's normal: an axis.
        const float* q = &pv[3 * static_cast<size_t>(tris[k - k % 3])];
        const float* r = &pv[3 * static_cast<size_t>(tris[k - k % 3 + 1])];
        const float* s = &pv[3 * static_cast<size_t>(tris[k - k % 3 + 2])];
        for (int a = 0; a < 3; ++a) {
          if (q[a] == r[a] && r[a] == s[a]) {
            EXPECT_FLOAT_EQ(nn[a], q[a]) << "corner " << k;
          }
        }
      }
    }
    EXPECT_EQ(used.size(), c.normals);
  }
}

TEST(AlembicSmoothNormals, OnlyWhenAskedAndNeverOverStoredNormals) {
  {
    AlembicMeshFile f;
    LOAD_PARTS(f, "poly_basic.abc");
    f.setSmoothNormals(0, 30.0f);
    Built off(f, buildtest::indexOf(f, "/grp/cube_noN"));
    ASSERT_TRUE(off.get());
    EXPECT_FALSE(off.channel(MCH_NORMALS));
    f.setSmoothNormals(1, 0.0f);
    Built zero(f, buildtest::indexOf(f, "/grp/tri_pent"));
    ASSERT_TRUE(zero.get());
    EXPECT_FALSE(zero.channel(MCH_NORMALS));
  }
  // Flag 2 negates stored normals: the cube's stay inwards, smoothing would
  // point them out. Flag 4 reverses the winding the smoothing sees.
  struct Case {
    const char* name;
    uint32_t flags;
    bool outwards;
  };
  for (const Case& c : {Case{"/grp/cube", 2, false}, Case{"/grp/cube_noN", 2, true}, Case{"/grp/cube_noN", 4, false}}) {
    SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
    AlembicMeshFile f;
    enableSmoothing(f, 30.0f, c.flags);
    LOAD_PARTS(f, "poly_basic.abc");
    Built mv(f, buildtest::indexOf(f, c.name));
    ASSERT_TRUE(mv.get());
    const std::vector<float> nv = floats(mv.get(), MCH_NORMALS);
    const std::vector<float> pv = floats(mv.get(), MCH_VERTICES);
    const std::vector<int> tris = ints(mv.get(), MCH_FACES);
    const std::vector<int> corners = ints(mv.get(), MCH_NORMAL_FACES);
    ASSERT_EQ(nv.size(), 72u);
    ASSERT_EQ(corners.size(), tris.size());
    for (size_t k = 0; k < corners.size(); ++k) {
      const float* nn = &nv[3 * static_cast<size_t>(corners[k])];
      const float* p = &pv[3 * static_cast<size_t>(tris[k])];
      EXPECT_EQ(nn[0] * p[0] + nn[1] * p[1] + nn[2] * p[2] > 0.0f, c.outwards) << "corner " << k;
    }
  }
}

TEST(AlembicSmoothNormals, AnEdgeOfThreeTrianglesIsAlwaysSharp) {
  // tri3: three triangles 120 degrees apart on the edge 0-1. At 179 degrees
  // two of them would be smooth across a shared edge.
  AlembicMeshFile f;
  enableSmoothing(f, 179.0f);
  LOAD_PARTS(f, "poly_basic.abc");
  Built mv(f, buildtest::indexOf(f, "/grp/tri3"));
  ASSERT_TRUE(mv.get());
  EXPECT_EQ(mv.channel(MCH_NORMALS)->count, 9u);
  std::vector<int> corners = ints(mv.get(), MCH_NORMAL_FACES);
  EXPECT_EQ(std::set<int>(corners.begin(), corners.end()).size(), 9u);

  // Two of them alone share their normals along the edge.
  Mesh two;
  two.points = {0, 0, 0, 0, 1, 0, 1, 0.5f, 0, -0.5f, 0.5f, 0.866025388f};
  two.triangles = {0, 2, 1, 0, 1, 3};
  const Result r = smooth(two, 179.0f);
  ASSERT_TRUE(r.hasCorners);
  EXPECT_EQ(r.normals.size(), 12u);
  EXPECT_EQ(r.corners, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
}

TEST(AlembicSmoothNormals, AFlatFanKeepsOneNormalAtItsCentre) {
  // The triangles waiting around the centre never number more than two, so
  // a smooth fan of any size is gathered into one normal there.
  for (int n : {12, 150}) {
    SCOPED_TRACE(n);
    const Result r = smooth(fan(n), 30.0f);
    ASSERT_TRUE(r.hasCorners);
    std::set<int> centre;
    for (size_t t = 0; t < r.corners.size(); t += 3) centre.insert(r.corners[t]);
    ASSERT_EQ(centre.size(), 1u);
    const float* c = &r.normals[3 * static_cast<size_t>(*centre.begin())];
    EXPECT_FLOAT_EQ(c[2], 1.0f);
    EXPECT_EQ(r.normals.size(), 3u * (n + 1));
  }
}

TEST(AlembicSmoothNormals, DegenerateTrianglesGiveNoNaN) {
  // A flat quad; beside it a triangle that names point 1 twice (so it has
  // the edge 1-4 twice), one of three points on the quad's diagonal, and
  // one of a single point. From 90 degrees on, an edge between triangles
  // without area counts as smooth.
  Mesh m;
  m.points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 0.5f, 0.5f, 0};
  m.triangles = {0, 1, 2, 0, 2, 3, 1, 4, 1, 0, 5, 2, 3, 3, 3};
  for (float angle : {30.0f, 95.0f, 120.0f, 179.0f, 180.0f}) {
    SCOPED_TRACE(angle);
    const Result r = smooth(m, angle);
    ASSERT_FALSE(r.normals.empty());
    expectFinite(r.normals, "normals");
    if (r.hasCorners) {
      ASSERT_EQ(r.corners.size(), m.triangles.size());
      for (int32_t c : r.corners) {
        ASSERT_GE(c, 0);
        ASSERT_LT(static_cast<size_t>(c), r.normals.size() / 3);
      }
    }
    // Every normal is a unit vector or, where only degenerate triangles
    // gathered, zero.
    for (size_t k = 0; k < r.normals.size(); k += 3) {
      const float l = length(&r.normals[k]);
      EXPECT_TRUE(l == 0.0f || std::fabs(l - 1.0f) < 1e-6f) << "normal " << k / 3 << " length " << l;
    }
  }
}

TEST(AlembicSmoothNormals, AVertexWithoutAreaKeepsAZeroNormal) {
  // Point 3 is in no triangle; the two triangles on 0, 1, 2 face opposite
  // ways, so their normals cancel at every one of those points.
  Mesh m;
  m.points = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5, 0, 0, 1};
  m.triangles = {0, 1, 2, 0, 2, 1, 0, 1, 4};
  const Result r = smooth(m, 180.0f);
  ASSERT_EQ(r.normals.size(), 15u);
  EXPECT_FALSE(r.hasCorners);
  EXPECT_EQ(r.dependent, MCH_FACES);
  expectFinite(r.normals, "normals");
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(r.normals[9 + k], 0.0f) << "unused point";
    EXPECT_EQ(r.normals[6 + k], 0.0f) << "cancelled point";
  }
  EXPECT_FLOAT_EQ(r.normals[14], 0.0f);
  EXPECT_NEAR(length(&r.normals[12]), 1.0f, 1e-6);
}

namespace {

// "Finished computing smooth normals " then seconds with three decimals.
bool isTimingLine(const std::string& line) {
  const std::string head = "Finished computing smooth normals ";
  if (line.compare(0, head.size(), head) != 0) return false;
  const std::string rest = line.substr(head.size());
  const size_t dot = rest.find('.');
  if (dot == std::string::npos || dot == 0 || rest.size() != dot + 5 || rest.back() != '\n') return false;
  for (size_t k = 0; k + 1 < rest.size(); ++k) {
    if (k != dot && !std::isdigit(static_cast<unsigned char>(rest[k]))) return false;
  }
  return true;
}

}  // namespace

TEST(AlembicSmoothNormals, TheBuildSaysWhenItSmoothsAndHowLongItTook) {
  AlembicMeshFile f;
  enableSmoothing(f, 30.0f);
  LOAD_PARTS(f, "poly_basic.abc");
  std::vector<std::string> lines;
  struct RestoreSink {
    zplat::DebugSink old;
    ~RestoreSink() { zplat::setDebugSink(old); }
  } restore{zplat::setDebugSink([&lines](const char* text) { lines.push_back(text); })};
  {
    Built stored(f, buildtest::indexOf(f, "/grp/cube"));
    Built smoothed(f, buildtest::indexOf(f, "/grp/cube_noN"));
    ASSERT_TRUE(stored.get() && smoothed.get());
  }
  // Only the mesh without stored normals is smoothed.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Start computing smooth normals\n");
  EXPECT_TRUE(isTimingLine(lines[1])) << lines[1];
  EXPECT_FALSE(isTimingLine("Finished computing smooth normals 0.00\n"));
}
