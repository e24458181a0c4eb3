#pragma once
// Writes an archive of static quad grids, each a subdivision surface or a
// poly mesh, laid out by hand with the tests' Ogawa writer. A grid of nx by
// ny quads has the points (i, j, bump(i, j)), point i + j (nx + 1); it may
// carry velocities and a per-vertex colour "Cd" (both affine functions of
// the point, so any refinement that treats them like the points keeps
// them so), and a surface may carry creases and corners as given. Large
// grids make the subdivision benchmark's archive. Static curves and points
// objects (a Cloud) may sit in the tree too.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/abc/ogawa_writer.h"
#include "tests/common/files.h"

namespace gridtest {

struct Grid {
  std::string name = "grid";
  bool surface = true;  // a subdivision surface, else a poly mesh
  int nx = 2;
  int ny = 2;
  bool velocities = false;
  bool colour = false;
  // Samples of its points, one a frame from 1/24 s on (uniform): sample s
  // raises every point by s along z.
  int samples = 1;
  // Not empty: a grid whose topology changes from sample to sample, sample
  // s (of as many, one a frame as above, raised likewise) a grid of
  // sides[s] quads a side; nx, ny and samples are not read.
  std::vector<int> sides;
  // Written only when not empty; with lengths, sharpnesses may be left out
  // to write a surface whose creases have none.
  std::vector<int32_t> creaseIndices;
  std::vector<int32_t> creaseLengths;
  std::vector<float> creaseSharpnesses;
  std::vector<int32_t> cornerIndices;
  std::vector<float> cornerSharpnesses;

  int vertex(int i, int j) const { return i + j * (nx + 1); }
  int vertexCount() const { return (nx + 1) * (ny + 1); }

  static void point(int i, int j, float out[3]) {
    out[0] = static_cast<float>(i);
    out[1] = static_cast<float>(j);
    out[2] = 0.25f * static_cast<float>((i * 7 + j * 3) % 5);
  }
  static void colourOf(const float p[3], float out[3]) {
    out[0] = 0.5f * p[0] + 0.25f;
    out[1] = 0.25f * p[1] - 0.5f * p[2];
    out[2] = 0.125f * (p[0] + p[1]) + 1.0f;
  }
  static void velocityOf(const float p[3], float out[3]) {
    out[0] = 2.0f * p[2];
    out[1] = 24.0f;
    out[2] = 0.5f * p[0] - p[1];
  }
};

// Static linear curves of strands of pointsPerStrand points each (widths
// per point), or, as points, strands x pointsPerStrand points with ids.
struct Cloud {
  int strands = 3;
  int pointsPerStrand = 4;
  static void point(int s, int j, float out[3]) {
    out[0] = static_cast<float>(s % 1000) * 0.01f;
    out[1] = static_cast<float>(j) * 0.1f;
    out[2] = static_cast<float>(s / 1000) * 0.01f;
  }
};

struct GridArchive {
  // An object of the tree: a grid when grid is set, curves or points when
  // cloud is, an instance when source is set, an xform when translated,
  // else a group.
  struct Node {
    std::string name;
    std::string source;
    bool translated = false;
    double offset[3] = {0, 0, 0};
    bool isGrid = false;
    Grid grid;
    enum { kNoCloud, kCurves, kPoints } cloudKind = kNoCloud;
    Cloud cloud;
    std::vector<Node> children;
  };

  std::vector<Grid> grids;
  // Objects after the grids at the top, and their children.
  std::vector<Node> tree;

  // Adds an object at path ("/a/b": its parent must exist). Returns it.
  Node& add(const std::string& path) {
    std::vector<Node>* at = &tree;
    size_t pos = 1;
    for (;;) {
      const size_t end = path.find('/', pos);
      const std::string name = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      if (end == std::string::npos) {
        at->push_back(Node());
        at->back().name = name;
        return at->back();
      }
      for (Node& c : *at)
        if (c.name == name) at = &c.children;
      pos = end + 1;
    }
  }
  void addGroup(const std::string& path) { add(path); }
  void addXform(const std::string& path, double x, double y, double z) {
    Node& n = add(path);
    n.translated = true;
    n.offset[0] = x;
    n.offset[1] = y;
    n.offset[2] = z;
  }
  void addInstance(const std::string& path, const std::string& source) { add(path).source = source; }
  void addGrid(const std::string& path, const Grid& g) {
    Node& n = add(path);
    n.isGrid = true;
    n.grid = g;
  }
  void addCurves(const std::string& path, const Cloud& c) {
    Node& n = add(path);
    n.cloudKind = Node::kCurves;
    n.cloud = c;
  }
  void addPoints(const std::string& path, const Cloud& c) {
    Node& n = add(path);
    n.cloudKind = Node::kPoints;
    n.cloud = c;
  }
  // In place of an instance of source: the instance, or with copies a copy
  // of the source object (the same objects under the same paths, each
  // stored on its own).
  void addInstanceOrCopy(const std::string& path, const std::string& source, bool copies) {
    if (!copies) {
      addInstance(path, source);
      return;
    }
    const Node* from = nullptr;
    const std::vector<Node>* level = &tree;
    for (size_t pos = 1; pos <= source.size();) {
      size_t end = source.find('/', pos);
      if (end == std::string::npos) end = source.size();
      const std::string name = source.substr(pos, end - pos);
      for (const Node& n : *level)
        if (n.name == name) from = &n;
      level = &from->children;
      pos = end + 1;
    }
    const Node copy = *from;
    Node& made = add(path);
    const std::string name = made.name;
    made = copy;
    made.name = name;
  }

  // Equal array samples stored once, as the library's writer does (copies
  // then cost the file their objects, not their arrays).
  bool shareEqualData = false;

  std::vector<unsigned char> bytes() const {
    abctest::OgawaWriter w;
    w.shareEqualData = shareEqualData;
    // The identity sampling, then one a frame for animated points.
    if (animated()) w.timeSamplings = {{1, 1.0, {0.0}}, {1, 1.0 / 24.0, {1.0 / 24.0}}};
    std::vector<uint64_t> children = {0};
    std::vector<std::string> names;
    std::vector<unsigned char> metadata;
    for (const Grid& g : grids) {
      children.push_back(writeGrid(w, g));
      names.push_back(g.name);
      metadata.push_back(g.surface ? kSubdObject : kPolyObject);
    }
    for (const Node& n : tree) {
      children.push_back(writeNode(w, n));
      names.push_back(n.name);
      metadata.push_back(metadataOf(n));
    }
    children.push_back(w.data(abctest::OgawaWriter::objectHeaders(names, metadata)));
    return w.finish(
        w.group(children),
        {"schema=AbcGeom_SubD_v1;schemaBaseType=AbcGeom_GeomBase_v1;schemaObjTitle=AbcGeom_SubD_v1:.geom",
         "schema=AbcGeom_SubD_v1;schemaBaseType=AbcGeom_GeomBase_v1",
         "schema=AbcGeom_PolyMesh_v1;schemaBaseType=AbcGeom_GeomBase_v1;"
         "schemaObjTitle=AbcGeom_PolyMesh_v1:.geom",
         "schema=AbcGeom_PolyMesh_v1;schemaBaseType=AbcGeom_GeomBase_v1", "interpretation=box",
         "geoScope=vtx;interpretation=point", "interpretation=vector",
         "arrayExtent=1;geoScope=vtx;interpretation=rgb;isGeomParam=true;podExtent=3;"
         "podName=float32_t",
         "isInstance=1", "schema=AbcGeom_Xform_v3;schemaObjTitle=AbcGeom_Xform_v3:.xform", "schema=AbcGeom_Xform_v3",
         "schema=AbcGeom_Curve_v2;schemaBaseType=AbcGeom_GeomBase_v1;schemaObjTitle=AbcGeom_Curve_v2:.geom",
         "schema=AbcGeom_Curve_v2;schemaBaseType=AbcGeom_GeomBase_v1",
         "arrayExtent=1;geoScope=vtx;isGeomParam=true;podExtent=1;podName=float32_t",
         "schema=AbcGeom_Points_v1;schemaBaseType=AbcGeom_GeomBase_v1;schemaObjTitle=AbcGeom_Points_v1:.geom",
         "schema=AbcGeom_Points_v1;schemaBaseType=AbcGeom_GeomBase_v1"});
  }

  // Whether a grid has samples of its points.
  bool animated() const {
    for (const Grid& g : grids)
      if (g.samples > 1 || g.sides.size() > 1) return true;
    struct Walk {
      static bool any(const std::vector<Node>& nodes) {
        for (const Node& n : nodes)
          if ((n.isGrid && (n.grid.samples > 1 || n.grid.sides.size() > 1)) || any(n.children)) return true;
        return false;
      }
    };
    return Walk::any(tree);
  }

  // Writes the archive to path; false when it could not be written.
  bool write(const std::string& path) const {
    const std::vector<unsigned char> b = bytes();
    return ztest::writeFile(path, std::string(b.begin(), b.end()));
  }

 private:
  // Entries of the metadata table, numbered from 1.
  enum MetaData : unsigned char {
    kSubdObject = 1,
    kSubdGeom,
    kPolyObject,
    kPolyGeom,
    kBox,
    kPoint,
    kVelocity,
    kColour,
    kInstance,
    kXformObject,
    kXformSchema,
    kCurvesObject,
    kCurvesGeom,
    kWidth,
    kPointsObject,
    kPointsGeom
  };
  enum Pod : uint32_t { kBool = 0, kUint8 = 1, kInt32 = 6, kUint64 = 7, kFloat32 = 10, kFloat64 = 11, kString = 12 };

  static unsigned char metadataOf(const Node& n) {
    if (!n.source.empty()) return kInstance;
    if (n.isGrid) return n.grid.surface ? kSubdObject : kPolyObject;
    if (n.cloudKind == Node::kCurves) return kCurvesObject;
    if (n.cloudKind == Node::kPoints) return kPointsObject;
    return n.translated ? kXformObject : 0;
  }

  // One scalar sample: the 16-byte key, then the value's bytes.
  template <class T>
  static uint64_t scalar(abctest::OgawaWriter& w, const T* values, size_t n) {
    std::vector<unsigned char> d(16, 0);
    abctest::appendValues(d, values, n);
    return w.group({w.data(d)});
  }

  // The self bounds and the positions P of a geometry schema: their
  // samples, and their headers appended to h.
  static std::vector<uint64_t> boundsAndPoints(abctest::OgawaWriter& w, const double lo[3], const double hi[3],
                                               const std::vector<unsigned char>& positions,
                                               std::vector<unsigned char>& h) {
    std::vector<unsigned char> bounds(16, 0);
    const double box[6] = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
    abctest::appendValues(bounds, box, 6);
    abctest::propertyHeader(h, abctest::infoWord(1, kFloat64, 6, kBox), ".selfBnds");
    abctest::propertyHeader(h, abctest::infoWord(2, kFloat32, 3, kPoint), "P");
    return {w.group({w.data(bounds)}), array(w, positions)};
  }

  static uint64_t writeCloud(abctest::OgawaWriter& w, const Cloud& c, bool curves) {
    const size_t n = static_cast<size_t>(c.strands) * static_cast<size_t>(c.pointsPerStrand);
    std::vector<unsigned char> positions(16, 0), widths(16, 0), counts(16, 0), ids(16, 0);
    positions.reserve(16 + 12 * n);
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int s = 0; s < c.strands; ++s) {
      for (int j = 0; j < c.pointsPerStrand; ++j) {
        float p[3];
        Cloud::point(s, j, p);
        for (int k = 0; k < 3; ++k) {
          if (p[k] < lo[k]) lo[k] = p[k];
          if (p[k] > hi[k]) hi[k] = p[k];
        }
        abctest::appendValues(positions, p, 3);
        const float width = 0.2f;
        abctest::appendValues(widths, &width, 1);
        const uint64_t id = static_cast<uint64_t>(s) * static_cast<uint64_t>(c.pointsPerStrand) + j;
        abctest::appendValues(ids, &id, 1);
      }
      const int32_t count = c.pointsPerStrand;
      abctest::appendValues(counts, &count, 1);
    }
    std::vector<unsigned char> h;
    std::vector<uint64_t> geom = boundsAndPoints(w, lo, hi, positions, h);
    if (curves) {
      std::vector<unsigned char> basis(16, 0);
      basis.insert(basis.end(), {1, 0, 0, 0});  // linear, not periodic, no basis
      abctest::propertyHeader(h, abctest::infoWord(2, kInt32, 1, 0), "nVertices");
      abctest::propertyHeader(h, abctest::infoWord(1, kUint8, 4, 0), "curveBasisAndType");
      abctest::propertyHeader(h, abctest::infoWord(2, kFloat32, 1, kWidth), "width");
      geom.push_back(array(w, counts));
      geom.push_back(w.group({w.data(basis)}));
      geom.push_back(array(w, widths));
    } else {
      abctest::propertyHeader(h, abctest::infoWord(2, kUint64, 1, 0), ".pointIds");
      geom.push_back(array(w, ids));
    }
    geom.push_back(w.data(h));
    std::vector<unsigned char> top;
    abctest::propertyHeader(top, abctest::infoWord(0, 0, 0, curves ? kCurvesGeom : kPointsGeom) & ~0x800u, ".geom");
    const uint64_t props = w.group({w.group(geom), w.data(top)});
    return w.group({props, w.data(abctest::OgawaWriter::objectHeaders({}))});
  }

  static uint64_t writeNode(abctest::OgawaWriter& w, const Node& n) {
    if (n.isGrid) return writeGrid(w, n.grid);
    if (n.cloudKind != Node::kNoCloud) return writeCloud(w, n.cloud, n.cloudKind == Node::kCurves);
    uint64_t props = 0;
    if (!n.source.empty()) {
      std::vector<unsigned char> h;
      abctest::propertyHeader(h, abctest::infoWord(1, kString, 1, 0), ".instanceSource");
      std::vector<char> text(n.source.begin(), n.source.end());
      text.push_back(0);
      props = w.group({scalar(w, text.data(), text.size()), w.data(h)});
    } else if (n.translated) {
      // A translation (operation 1, hint 0) that inherits its parent's.
      const unsigned char inherits = 1, op = 0x10;
      std::vector<unsigned char> h;
      abctest::propertyHeader(h, abctest::infoWord(1, kBool, 1, 0), ".inherits");
      abctest::propertyHeader(h, abctest::infoWord(1, kUint8, 1, 0), ".ops");
      abctest::propertyHeader(h, abctest::infoWord(1, kFloat64, 3, 0), ".vals");
      const uint64_t xform = w.group({scalar(w, &inherits, 1), scalar(w, &op, 1), scalar(w, n.offset, 3), w.data(h)});
      std::vector<unsigned char> top;
      abctest::propertyHeader(top, abctest::infoWord(0, 0, 0, kXformSchema) & ~0x800u, ".xform");
      props = w.group({xform, w.data(top)});
    }
    std::vector<uint64_t> children = {props};
    std::vector<std::string> names;
    std::vector<unsigned char> metadata;
    for (const Node& c : n.children) {
      children.push_back(writeNode(w, c));
      names.push_back(c.name);
      metadata.push_back(metadataOf(c));
    }
    children.push_back(w.data(abctest::OgawaWriter::objectHeaders(names, metadata)));
    return w.group(children);
  }

  // The grid's quads, row by row, as face indices and counts.
  static void appendQuads(const Grid& g, std::vector<unsigned char>& indices, std::vector<unsigned char>& counts) {
    for (int j = 0; j < g.ny; ++j) {
      for (int i = 0; i < g.nx; ++i) {
        const int32_t q[4] = {g.vertex(i, j), g.vertex(i + 1, j), g.vertex(i + 1, j + 1), g.vertex(i, j + 1)};
        abctest::appendValues(indices, q, 4);
        const int32_t four = 4;
        abctest::appendValues(counts, &four, 1);
      }
    }
  }

  // The header of an array property of samples values, one a frame (the
  // archive's second sampling), each differing from the one before.
  static void sampledHeader(std::vector<unsigned char>& h, uint32_t info, int samples, const std::string& name) {
    const uint32_t sampled = (info & ~0x800u) | 0x100u;
    abctest::appendValues(h, &sampled, 1);
    h.insert(h.end(), {static_cast<unsigned char>(samples), 1, static_cast<unsigned char>(name.size())});
    h.insert(h.end(), name.begin(), name.end());
  }

  // A poly mesh or surface whose points, face indices and counts change
  // from sample to sample (g.sides).
  static uint64_t writeChangingGrid(abctest::OgawaWriter& w, const Grid& g) {
    std::vector<uint64_t> points, indices, counts;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    const int samples = static_cast<int>(g.sides.size());
    for (int s = 0; s < samples; ++s) {
      Grid at = g;
      at.nx = at.ny = g.sides[static_cast<size_t>(s)];
      std::vector<unsigned char> p(16, 0), ix(16, 0), c(16, 0);
      for (int j = 0; j <= at.ny; ++j) {
        for (int i = 0; i <= at.nx; ++i) {
          float q[3];
          Grid::point(i, j, q);
          q[2] += static_cast<float>(s);
          for (int k = 0; k < 3; ++k) hi[k] = hi[k] > q[k] ? hi[k] : q[k];
          abctest::appendValues(p, q, 3);
        }
      }
      appendQuads(at, ix, c);
      for (auto* list : {&points, &indices, &counts}) {
        const std::vector<unsigned char>& d = list == &points ? p : list == &indices ? ix : c;
        list->push_back(w.data(d));
        list->push_back(abctest::OgawaWriter::kEmptyData);
      }
    }
    std::vector<unsigned char> bounds(16, 0), h;
    const double box[6] = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
    abctest::appendValues(bounds, box, 6);
    abctest::propertyHeader(h, abctest::infoWord(1, kFloat64, 6, kBox), ".selfBnds");
    sampledHeader(h, abctest::infoWord(2, kFloat32, 3, kPoint), samples, "P");
    sampledHeader(h, abctest::infoWord(2, kInt32, 1, 0), samples, ".faceIndices");
    sampledHeader(h, abctest::infoWord(2, kInt32, 1, 0), samples, ".faceCounts");
    const std::vector<uint64_t> geom = {w.group({w.data(bounds)}), w.group(points), w.group(indices), w.group(counts),
                                        w.data(h)};
    std::vector<unsigned char> top;
    abctest::propertyHeader(top, abctest::infoWord(0, 0, 0, g.surface ? kSubdGeom : kPolyGeom) & ~0x800u, ".geom");
    const uint64_t props = w.group({w.group(geom), w.data(top)});
    return w.group({props, w.data(abctest::OgawaWriter::objectHeaders({}))});
  }

  static uint64_t writeGrid(abctest::OgawaWriter& w, const Grid& g) {
    if (!g.sides.empty()) return writeChangingGrid(w, g);
    std::vector<unsigned char> positions(16, 0), velocities(16, 0), colours(16, 0), indices(16, 0), counts(16, 0);
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int j = 0; j <= g.ny; ++j) {
      for (int i = 0; i <= g.nx; ++i) {
        float p[3], v[3], c[3];
        Grid::point(i, j, p);
        Grid::velocityOf(p, v);
        Grid::colourOf(p, c);
        for (int k = 0; k < 3; ++k) {
          if (p[k] < lo[k]) lo[k] = p[k];
          if (p[k] > hi[k]) hi[k] = p[k];
        }
        abctest::appendValues(positions, p, 3);
        abctest::appendValues(velocities, v, 3);
        abctest::appendValues(colours, c, 3);
      }
    }
    appendQuads(g, indices, counts);
    std::vector<unsigned char> h;
    std::vector<uint64_t> geom;
    if (g.samples > 1) {
      hi[2] += g.samples - 1;
      geom = boundsAndPoints(w, lo, hi, positions, h);
      // P again, with a sample a frame: its header says how many and
      // names the archive's second sampling.
      h.resize(h.size() - (4 + 1 + 1 + 1));
      const uint32_t info = (abctest::infoWord(2, kFloat32, 3, kPoint) & ~0x800u) | 0x100u;
      abctest::appendValues(h, &info, 1);
      h.insert(h.end(), {static_cast<unsigned char>(g.samples), 1, 1, 'P'});
      std::vector<uint64_t> points;
      for (int k = 0; k < g.samples; ++k) {
        std::vector<unsigned char> raised(positions);
        for (size_t at = 16 + 8; at < raised.size(); at += 12) {
          float z;
          std::memcpy(&z, &raised[at], 4);
          z += static_cast<float>(k);
          std::memcpy(&raised[at], &z, 4);
        }
        points.push_back(w.data(raised));
        points.push_back(abctest::OgawaWriter::kEmptyData);
      }
      geom[1] = w.group(points);
    } else {
      geom = boundsAndPoints(w, lo, hi, positions, h);
    }
    abctest::propertyHeader(h, abctest::infoWord(2, kInt32, 1, 0), ".faceIndices");
    abctest::propertyHeader(h, abctest::infoWord(2, kInt32, 1, 0), ".faceCounts");
    geom.push_back(array(w, indices));
    geom.push_back(array(w, counts));
    if (g.velocities) {
      abctest::propertyHeader(h, abctest::infoWord(2, kFloat32, 3, kVelocity), ".velocities");
      geom.push_back(array(w, velocities));
    }
    const auto intArray = [&](const char* name, const std::vector<int32_t>& values) {
      if (values.empty()) return;
      std::vector<unsigned char> d(16, 0);
      abctest::appendValues(d, values.data(), values.size());
      abctest::propertyHeader(h, abctest::infoWord(2, kInt32, 1, 0), name);
      geom.push_back(array(w, d));
    };
    const auto floatArray = [&](const char* name, const std::vector<float>& values) {
      if (values.empty()) return;
      std::vector<unsigned char> d(16, 0);
      abctest::appendValues(d, values.data(), values.size());
      abctest::propertyHeader(h, abctest::infoWord(2, kFloat32, 1, 0), name);
      geom.push_back(array(w, d));
    };
    intArray(".creaseIndices", g.creaseIndices);
    intArray(".creaseLengths", g.creaseLengths);
    floatArray(".creaseSharpnesses", g.creaseSharpnesses);
    intArray(".cornerIndices", g.cornerIndices);
    floatArray(".cornerSharpnesses", g.cornerSharpnesses);
    if (g.colour) {
      std::vector<unsigned char> ah;
      abctest::propertyHeader(ah, abctest::infoWord(2, kFloat32, 3, kColour), "Cd");
      abctest::propertyHeader(h, 0, ".arbGeomParams");
      geom.push_back(w.group({array(w, colours), w.data(ah)}));
    }
    geom.push_back(w.data(h));
    std::vector<unsigned char> top;
    abctest::propertyHeader(top, abctest::infoWord(0, 0, 0, g.surface ? kSubdGeom : kPolyGeom) & ~0x800u, ".geom");
    const uint64_t props = w.group({w.group(geom), w.data(top)});
    return w.group({props, w.data(abctest::OgawaWriter::objectHeaders({}))});
  }

  static uint64_t array(abctest::OgawaWriter& w, const std::vector<unsigned char>& sample) {
    return w.group({w.data(sample), abctest::OgawaWriter::kEmptyData});
  }
};

// The levels /L1 .. /Llevels above an archive holding /L0, each placed
// width times 2^(k-1) further along x.
inline GridArchive diamondAbove(GridArchive a, double width, int levels, bool copies) {
  for (int k = 1; k <= levels; ++k) {
    const std::string l = "/L" + std::to_string(k), below = "/L" + std::to_string(k - 1);
    a.addGroup(l);
    a.addXform(l + "/a", 0, 0, 0);
    a.addInstanceOrCopy(l + "/a/i", below, copies);
    a.addXform(l + "/b", width * static_cast<double>(int64_t(1) << (k - 1)), 0.5, 0);
    a.addInstanceOrCopy(l + "/b/i", below, copies);
  }
  return a;
}

// Nested diamonds over a grid: /L0 holds the grid, each /Lk an xform a and
// an xform b (moved along x past the level below), each holding an
// instance of /Lk-1 (or a copy). /Lk stands for 2^k grids, all reached
// through instances from k = 1 on.
inline GridArchive diamond(const Grid& g, int levels, bool copies = false) {
  GridArchive a;
  a.addGroup("/L0");
  a.addGrid("/L0/" + g.name, g);
  return diamondAbove(a, g.nx + 1.0, levels, copies);
}

// The same over curves (or points) /L0/c.
inline GridArchive cloudDiamond(const Cloud& c, bool curves, int levels, bool copies = false) {
  GridArchive a;
  a.addGroup("/L0");
  if (curves)
    a.addCurves("/L0/c", c);
  else
    a.addPoints("/L0/c", c);
  return diamondAbove(a, 10.0, levels, copies);
}

}  // namespace gridtest
