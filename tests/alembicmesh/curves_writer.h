#pragma once
// Writes an archive of one static curves object "/hair": linear strands of a
// fixed number of points each, widths per point, velocities (0, 24, 0) and,
// when asked, a UV set "uv" of any count, laid out by hand with the tests'
// Ogawa writer. Large strand counts make the hair benchmark's archive.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/abc/ogawa_writer.h"
#include "tests/common/files.h"

namespace curvestest {

struct CurvesArchive {
  int strands = 3;
  int pointsPerStrand = 4;
  float width = 0.2f;  // every point's width (a diameter)
  int uvCount = 0;     // values of "uv", value i = (i / 4, 1 - i / 4); 0: none

  // Point j of strand s.
  static void point(int s, int j, float out[3]) {
    out[0] = static_cast<float>(s % 1000) * 0.01f;
    out[1] = static_cast<float>(j) * 0.1f;
    out[2] = static_cast<float>(s / 1000) * 0.01f;
  }

  std::vector<unsigned char> bytes() const {
    abctest::OgawaWriter w;
    const size_t n = static_cast<size_t>(strands) * static_cast<size_t>(pointsPerStrand);
    std::vector<unsigned char> positions(16, 0), velocities(16, 0), widths(16, 0), counts(16, 0);
    positions.reserve(16 + 12 * n);
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int s = 0; s < strands; ++s) {
      for (int j = 0; j < pointsPerStrand; ++j) {
        float p[3];
        point(s, j, p);
        for (int k = 0; k < 3; ++k) {
          if (p[k] < lo[k]) lo[k] = p[k];
          if (p[k] > hi[k]) hi[k] = p[k];
        }
        abctest::appendValues(positions, p, 3);
        const float v[3] = {0.0f, 24.0f, 0.0f};
        abctest::appendValues(velocities, v, 3);
        abctest::appendValues(widths, &width, 1);
      }
      const int32_t c = pointsPerStrand;
      abctest::appendValues(counts, &c, 1);
    }
    std::vector<unsigned char> bounds(16, 0);
    const double box[6] = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
    abctest::appendValues(bounds, box, 6);
    std::vector<unsigned char> basis(16, 0);
    basis.insert(basis.end(), {1, 0, 0, 0});  // linear, not periodic, no basis

    std::vector<unsigned char> h;
    abctest::propertyHeader(h, abctest::infoWord(1, kFloat64, 6, kBox), ".selfBnds");
    abctest::propertyHeader(h, abctest::infoWord(2, kFloat32, 3, kPoint), "P");
    abctest::propertyHeader(h, abctest::infoWord(2, kInt32, 1, 0), "nVertices");
    abctest::propertyHeader(h, abctest::infoWord(1, kUint8, 4, 0), "curveBasisAndType");
    abctest::propertyHeader(h, abctest::infoWord(2, kFloat32, 1, kWidth), "width");
    abctest::propertyHeader(h, abctest::infoWord(2, kFloat32, 3, kVelocity), ".velocities");
    std::vector<uint64_t> geom = {w.group({w.data(bounds)}),
                                  w.group({w.data(positions), abctest::OgawaWriter::kEmptyData}),
                                  w.group({w.data(counts), abctest::OgawaWriter::kEmptyData}),
                                  w.group({w.data(basis)}),
                                  w.group({w.data(widths), abctest::OgawaWriter::kEmptyData}),
                                  w.group({w.data(velocities), abctest::OgawaWriter::kEmptyData})};
    if (uvCount > 0) {
      std::vector<unsigned char> uv(16, 0);
      for (int i = 0; i < uvCount; ++i) {
        const float v[2] = {0.25f * static_cast<float>(i), 1.0f - 0.25f * static_cast<float>(i)};
        abctest::appendValues(uv, v, 2);
      }
      abctest::propertyHeader(h, abctest::infoWord(2, kFloat32, 2, kUv), "uv");
      geom.push_back(w.group({w.data(uv), abctest::OgawaWriter::kEmptyData}));
    }
    geom.push_back(w.data(h));
    std::vector<unsigned char> top;
    abctest::propertyHeader(top, abctest::infoWord(0, 0, 0, kGeom) & ~0x800u, ".geom");
    const uint64_t props = w.group({w.group(geom), w.data(top)});
    const uint64_t hair = w.group({props, w.data(abctest::OgawaWriter::objectHeaders({}))});
    const uint64_t root = w.group({0, hair, w.data(abctest::OgawaWriter::objectHeaders({"hair"}, {kObject}))});
    return w.finish(
        root, {"schema=AbcGeom_Curve_v2;schemaBaseType=AbcGeom_GeomBase_v1;"
               "schemaObjTitle=AbcGeom_Curve_v2:.geom",
               "schema=AbcGeom_Curve_v2;schemaBaseType=AbcGeom_GeomBase_v1", "interpretation=box",
               "geoScope=vtx;interpretation=point",
               "arrayExtent=1;geoScope=vtx;isGeomParam=true;podExtent=1;podName=float32_t", "interpretation=vector",
               "arrayExtent=1;geoScope=vtx;interpretation=vector;isGeomParam=true;podExtent=2;"
               "podName=float32_t"});
  }

  // Writes the archive to path; false when it could not be written.
  bool write(const std::string& path) const {
    const std::vector<unsigned char> b = bytes();
    return ztest::writeFile(path, std::string(b.begin(), b.end()));
  }

 private:
  // Entries of the metadata table, numbered from 1.
  enum MetaData : unsigned char { kObject = 1, kGeom, kBox, kPoint, kWidth, kVelocity, kUv };
  enum Pod : uint32_t { kUint8 = 1, kInt32 = 6, kFloat32 = 10, kFloat64 = 11 };
};

}  // namespace curvestest
