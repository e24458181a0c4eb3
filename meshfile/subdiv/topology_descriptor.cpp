/*
 * Builds adjacency tables for a polygon topology and, where it is not manifold, splits vertices
 * until it is. Sides are keyed by their unordered vertex pair and filed by a counting sort on the
 * lower vertex, so the sides of one edge lie next to each other and each table is a scan over runs
 * of equal keys. prepareTopology tries a cheaper far-end test first, then builds sides, boundary
 * counts and edges, marks and propagates splits, gives each corner of a split vertex its own copy
 * and remaps both crease tables.
 */
#include "meshfile/subdiv/topology_descriptor.h"

#include <algorithm>
#include <cstdint>
#include <memory>

// Counts sides per lo into start[lo + 1] and prefix-sums them; lo values {2, 0, 2} over three
// vertices give counts [0, 1, 0, 2], then [0, 1, 1, 3]. Afterwards sides with equal (lo, hi) are
// adjacent, which every run scan relies on.
void sortSidesByVertex(std::vector<TopologySide>* sides, int numVertices, std::vector<int>* start) {
  start->assign(static_cast<size_t>(numVertices) + 1, 0);
  for (const TopologySide& s : *sides) ++(*start)[s.lo + 1];
  for (int v = 0; v < numVertices; ++v) (*start)[v + 1] += (*start)[v];
  // One write position per group, advanced as sides are placed, so a group keeps creation order.
  std::vector<int> cursor(start->begin(), start->end() - 1);
  std::vector<TopologySide> filed(sides->size());
  for (const TopologySide& s : *sides) filed[cursor[s.lo]++] = s;
  auto before = [](const TopologySide& x, const TopologySide& y) {
    if (x.hi != y.hi) return x.hi < y.hi;
    if (x.polygon != y.polygon) return x.polygon < y.polygon;
    return x.corner < y.corner;
  };
  for (int v = 0; v < numVertices; ++v) {
    const int b = (*start)[v], e = (*start)[v + 1];
    // Groups of more than 16 sides take std::sort; smaller ones the insertion sort below.
    if (e - b > 16) {
      std::sort(filed.begin() + b, filed.begin() + e, before);
      continue;
    }
    // Groups are a handful of sides in a well-formed mesh.
    for (int i = b + 1; i < e; ++i) {
      const TopologySide x = filed[i];
      int j = i;
      for (; j > b && before(x, filed[j - 1]); --j) filed[j] = filed[j - 1];
      filed[j] = x;
    }
  }
  sides->swap(filed);
}

void TopologyDescriptor::setSource(int numPolygons, MeshPolygon* polygons, int numFaces, const int* faces,
                                   int numVertices, const ZUtils::Vector* vertices) {
  numPolygons_ = numPolygons;
  polygons_ = polygons;
  numFaces_ = numFaces;
  faces_ = faces;
  numVertices_ = numVertices;
  vertices_ = vertices;
  // The corner total equals the side count; it is summed in 64 bits, then narrowed to int.
  int64_t total = 0;
  for (int p = 0; p < numPolygons; ++p) total += polygons[p].numVertices;
  cornerTotal_ = static_cast<int>(total);
}

void TopologyDescriptor::buildHalfEdges() {
  // A filled table is kept as it is; clearAdjacency forces a rebuild.
  if (!sides.empty()) return;
  sides.reserve(static_cast<size_t>(cornerTotal_));
  for (int p = 0; p < numPolygons_; ++p) {
    const MeshPolygon& poly = polygons_[p];
    for (int c = 0; c < poly.numVertices; ++c) {
      const int a = poly.vertices[c], b = poly.vertices[(c + 1) % poly.numVertices];
      // The unordered key gives both opposite-running sides of a shared edge the same key; the
      // last corner's side wraps to corner 0.
      sides.push_back({std::min(a, b), std::max(a, b), p, c});
    }
  }
  std::vector<int> start;
  sortSidesByVertex(&sides, numVertices_, &start);
}

void TopologyDescriptor::countBoundaryEdges() {
  if (!boundarySides.empty()) return;
  // Needs sides sorted by buildHalfEdges: a key run of length one is an edge used by one side, and
  // each of its ends gets a boundary side.
  boundarySides.assign(static_cast<size_t>(numVertices_), 0);
  const size_t n = sides.size();
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && sides[j].lo == sides[i].lo && sides[j].hi == sides[i].hi) ++j;
    if (j - i == 1) {
      ++boundarySides[sides[i].lo];
      ++boundarySides[sides[i].hi];
    }
    i = j;
  }
}

void TopologyDescriptor::buildEdges() {
  if (!edges.empty()) return;
  const size_t n = sides.size();
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && sides[j].lo == sides[i].lo && sides[j].hi == sides[i].hi) ++j;
    // One edge per run, e.g. keys (0,1), (0,1), (0,2) give {2, 0} and {1, 2}.
    edges.push_back({static_cast<int>(j - i), static_cast<int>(i)});
    i = j;
  }
}

bool TopologyDescriptor::hasNonManifoldTopology() const {
  // More than two boundary sides means the polygons around the vertex open in more than one place;
  // with boundarySides not yet counted this loop finds nothing.
  for (int count : boundarySides)
    if (count > 2) return true;
  const size_t n = sides.size();
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && sides[j].lo == sides[i].lo && sides[j].hi == sides[i].hi) ++j;
    if (j - i > 2) return true;
    i = j;
  }
  return false;
}

void TopologyDescriptor::clearAdjacency() {
  sides.clear();
  edges.clear();
  boundarySides.clear();
}

void TopologyDescriptor::markSplitVertices() {
  // Needs edges and boundarySides: flags both ends of every edge used by more than two sides, then
  // vertices with more than two boundary sides.
  splitFlags.assign(static_cast<size_t>(numVertices_), 0);
  for (const TopologyEdge& e : edges) {
    if (e.useCount <= 2) continue;
    splitFlags[sides[e.firstSide].lo] = 1;
    splitFlags[sides[e.firstSide].hi] = 1;
  }
  for (int v = 0; v < numVertices_; ++v)
    if (boundarySides[v] > 2) splitFlags[v] = 1;
}

// Splitting a vertex turns each two-sided edge at it into two boundary sides
// at the edge's other end, which may make that end non-manifold in turn.
void TopologyDescriptor::propagateSplitVertices() {
  // A vertex-to-edge index built like sortSidesByVertex; an edge whose ends coincide is listed
  // once.
  std::vector<int> edgeStart(static_cast<size_t>(numVertices_) + 1, 0);
  for (const TopologyEdge& e : edges) {
    const TopologySide& s = sides[e.firstSide];
    ++edgeStart[s.lo + 1];
    if (s.hi != s.lo) ++edgeStart[s.hi + 1];
  }
  for (int v = 0; v < numVertices_; ++v) edgeStart[v + 1] += edgeStart[v];
  std::vector<int> cursor(edgeStart.begin(), edgeStart.end() - 1);
  std::vector<int> vertexEdges(static_cast<size_t>(edgeStart[numVertices_]));
  for (size_t i = 0; i < edges.size(); ++i) {
    const TopologySide& s = sides[edges[i].firstSide];
    vertexEdges[cursor[s.lo]++] = static_cast<int>(i);
    if (s.hi != s.lo) vertexEdges[cursor[s.hi]++] = static_cast<int>(i);
  }
  std::vector<int> counts(boundarySides);
  std::vector<int> work;
  for (int v = 0; v < numVertices_; ++v)
    if (splitFlags[v]) work.push_back(v);
  // Indexed, because push_back may reallocate work; a vertex is queued only when first flagged, so
  // each enters once.
  for (size_t w = 0; w < work.size(); ++w) {
    const int v = work[w];
    for (int j = edgeStart[v]; j < edgeStart[v + 1]; ++j) {
      const TopologyEdge& e = edges[vertexEdges[j]];
      const TopologySide& s = sides[e.firstSide];
      const int other = s.lo + s.hi - v;
      if (e.useCount != 2 || splitFlags[other]) continue;
      // E.g. an interior vertex with no boundary sides reaches 2 from one split neighbour and
      // stays, and 4 from a second, which splits it.
      counts[other] += 2;
      if (counts[other] > 2) {
        splitFlags[other] = 1;
        work.push_back(other);
      }
    }
  }
}

// The manifold test of prepareTopology on the far ends of the sides alone
// (a quarter of the side table's memory), for the common case of a mesh
// that needs no split and no side table.
bool TopologyDescriptor::isManifoldQuick(int* distinctEdges) const {
  // The side after corner c wraps to corner 0 by a compare: a division per
  // corner was a good part of this test.
  auto next = [](const MeshPolygon& poly, int c) { return poly.vertices[c + 1 < poly.numVertices ? c + 1 : 0]; };
  // The same counting sort by lo, keeping only far ends and skipping the sort within a group.
  std::vector<int> start(static_cast<size_t>(numVertices_) + 1, 0);
  for (int p = 0; p < numPolygons_; ++p) {
    const MeshPolygon& poly = polygons_[p];
    for (int c = 0; c < poly.numVertices; ++c) ++start[std::min(poly.vertices[c], next(poly, c)) + 1];
  }
  for (int v = 0; v < numVertices_; ++v) start[v + 1] += start[v];
  std::vector<int> cursor(start.begin(), start.end() - 1);
  std::unique_ptr<int[]> far(new int[static_cast<size_t>(start[numVertices_]) + 1]);
  for (int p = 0; p < numPolygons_; ++p) {
    const MeshPolygon& poly = polygons_[p];
    for (int c = 0; c < poly.numVertices; ++c) {
      const int a = poly.vertices[c], b = next(poly, c);
      far[cursor[std::min(a, b)]++] = std::max(a, b);
    }
  }
  // Each lo group's far ends counted in a table that the group clears
  // again, rather than sorted: a group is a handful of sides, and a sort
  // call per vertex cost more than the count.
  std::vector<int> boundary(static_cast<size_t>(numVertices_), 0);
  std::vector<int> uses(static_cast<size_t>(numVertices_), 0);
  int edges = 0;
  for (int v = 0; v < numVertices_; ++v) {
    const int* b = far.get() + start[v];
    const int* e = far.get() + start[v + 1];
    // uses counts the sides per (v, far end); the second pass reads it at the first such side and
    // zeroes it, skipping duplicates and leaving the table clear for the next group. E.g. far ends
    // {3, 5, 3}: 3 is a two-sided edge, 5 a boundary edge, the second 3 skipped.
    for (const int* i = b; i < e; ++i) ++uses[*i];
    for (const int* i = b; i < e; ++i) {
      const int n = uses[*i];
      if (n == 0) continue;  // counted at its first side
      uses[*i] = 0;
      ++edges;
      // Returning here leaves distinctEdges unwritten.
      if (n > 2) return false;
      if (n == 1) {
        ++boundary[v];
        ++boundary[*i];
      }
    }
  }
  for (int count : boundary)
    if (count > 2) return false;
  if (distinctEdges) *distinctEdges = edges;
  return true;
}

bool TopologyDescriptor::prepareTopology() {
  // The quick test runs only while no side table exists; when it passes, nothing is built and
  // quickEdges_ holds the edge count.
  if (sides.empty() && isManifoldQuick(&quickEdges_)) return false;
  buildHalfEdges();
  countBoundaryEdges();
  if (!hasNonManifoldTopology()) return false;
  buildEdges();
  markSplitVertices();
  propagateSplitVertices();

  // A split vertex gets one copy per corner using it, others one slot; vertex 1 split with three
  // corners makes newStart [0, 1, 4, 5], total 5.
  cornerUses.assign(static_cast<size_t>(numVertices_), 0);
  for (int p = 0; p < numPolygons_; ++p)
    for (int c = 0; c < polygons_[p].numVertices; ++c) ++cornerUses[polygons_[p].vertices[c]];
  newStart.assign(static_cast<size_t>(numVertices_) + 1, 0);
  int total = 0;
  for (int v = 0; v < numVertices_; ++v) {
    newStart[v] = total;
    total += splitFlags[v] ? cornerUses[v] : 1;
  }
  newStart[numVertices_] = total;

  // Every slot first takes its source vertex, so that a copy no polygon
  // uses still holds something defined.
  sourceVertex_.resize(static_cast<size_t>(total));
  newVertices_.resize(static_cast<size_t>(total));
  for (int v = 0; v < numVertices_; ++v) {
    for (int k = newStart[v]; k < newStart[v + 1]; ++k) {
      sourceVertex_[k] = v;
      newVertices_[k] = vertices_[v];
    }
  }
  newFaces_.resize(3 * static_cast<size_t>(numFaces_));
  // Each index first points at the first copy, covering triangles outside any polygon's range.
  for (size_t i = 0; i < newFaces_.size(); ++i) newFaces_[i] = newStart[faces_[i]];

  MeshPolygon* polygons = writablePolygons();
  std::vector<int> cursor(newStart.begin(), newStart.end() - 1);
  for (int p = 0; p < numPolygons_; ++p) {
    MeshPolygon& poly = polygons[p];
    // Triangles are rewritten before the corners advance the cursors, so a triangle corner on a
    // split vertex takes the copy its polygon's corner gets.
    for (int t = poly.firstTriangle; t < poly.firstTriangle + poly.numVertices - 2; ++t)
      for (int k = 0; k < 3; ++k)
        newFaces_[3 * static_cast<size_t>(t) + k] = cursor[faces_[3 * static_cast<size_t>(t) + k]];
    for (int c = 0; c < poly.numVertices; ++c) {
      const int o = poly.vertices[c];
      const int n = cursor[o];
      if (splitFlags[o]) ++cursor[o];
      poly.vertices[c] = n;
    }
  }

  // The remaps index newStart and check ranges with the old vertex count, so they must run before
  // numVertices_ changes; corners are remapped even when empty, because split copies need pins.
  remapCornerCreasesAfterSplit();
  if (!edgeCreases.empty()) remapEdgeCreasesAfterSplit();

  polygons_ = polygons;
  faces_ = newFaces_.data();
  vertices_ = newVertices_.data();
  numVertices_ = total;
  split_ = true;
  return true;
}

void TopologyDescriptor::remapCornerCreasesAfterSplit() {
  CornerTable out;
  for (size_t i = 0; i < corners.indices.size(); ++i) {
    const int v = corners.indices[i];
    // Out-of-range indices are dropped; the rest move to their vertex's first copy.
    if (v < 0 || v >= numVertices_) continue;
    out.add(newStart[v], corners.sharpness[i]);
  }
  for (int v = 0; v < numVertices_; ++v) {
    if (!splitFlags[v]) continue;
    for (int k = newStart[v]; k < newStart[v + 1]; ++k) out.add(k, kPinnedSharpness);
  }
  corners = std::move(out);
}

void TopologyDescriptor::remapEdgeCreasesAfterSplit() {
  EdgeCreaseTable out;
  const size_t n = edgeCreases.sharpness.size();
  for (size_t i = 0; i < n; ++i) {
    const int a = edgeCreases.vertices[2 * i], b = edgeCreases.vertices[2 * i + 1];
    const float s = edgeCreases.sharpness[i];
    // Out-of-range creases are dropped; with both ends unsplit the crease moves to the first
    // copies, with one end split it is repeated to each copy, e.g. a at 4 and b at 7 to 9 give (4,
    // 7), (4, 8), (4, 9), and with both split it is dropped.
    if (a < 0 || a >= numVertices_ || b < 0 || b >= numVertices_) continue;
    if (!splitFlags[a] && !splitFlags[b]) {
      out.add(newStart[a], newStart[b], s);
    } else if (splitFlags[a] != splitFlags[b]) {
      const int f = splitFlags[a] ? a : b, o = splitFlags[a] ? b : a;
      for (int k = newStart[f]; k < newStart[f + 1]; ++k) out.add(newStart[o], k, s);
    }
  }
  edgeCreases = std::move(out);
}

void TopologyDescriptor::pinBoundaryVertices() {
  // Exactly two boundary sides marks a vertex on a single open boundary.
  buildHalfEdges();
  countBoundaryEdges();
  for (int v = 0; v < numVertices_; ++v)
    if (boundarySides[v] == 2) corners.add(v, kPinnedSharpness);
}

GeometryDescriptor::GeometryDescriptor(MeshInfoSubdiv& mesh) : mesh_(mesh) {
  setSource(mesh.getNumPolygons(), mesh.getPolygons(), mesh.getNumFaces(), mesh.getFaces(), mesh.getNumVertices(),
            mesh.getVertices());
  const RefArray<int> ci = mesh.getCornerIndices();
  const RefArray<float> cs = mesh.getCornerSharpness();
  // Crease tables are copied only when counts agree, are non-zero and both arrays exist; otherwise
  // they stay empty.
  if (ci.count == cs.count && ci.count > 0 && ci.data && cs.data) {
    corners.indices.assign(ci.data, ci.data + ci.count);
    corners.sharpness.assign(cs.data, cs.data + cs.count);
  }
  const RefArray<int> ev = mesh.getEdgeCreaseVertices();
  const RefArray<float> es = mesh.getEdgeCreaseSharpness();
  if (ev.count == 2 * es.count && es.count > 0 && ev.data && es.data) {
    edgeCreases.vertices.assign(ev.data, ev.data + ev.count);
    edgeCreases.sharpness.assign(es.data, es.data + es.count);
  }
}

MeshPolygon* GeometryDescriptor::writablePolygons() {
  // Copies polygons once; later calls return the same copy, and ownIndices_ is sized before
  // pointers into it are taken.
  if (ownPolygons_.empty() && getNumPolygons() > 0) {
    const MeshPolygon* source = getPolygons();
    ownIndices_.resize(static_cast<size_t>(cornerTotal()));
    ownPolygons_.resize(static_cast<size_t>(getNumPolygons()));
    size_t at = 0;
    for (int p = 0; p < getNumPolygons(); ++p) {
      const int n = source[p].numVertices;
      std::copy(source[p].vertices, source[p].vertices + n, ownIndices_.begin() + at);
      ownPolygons_[p] = {n, ownIndices_.data() + at, source[p].firstTriangle};
      at += static_cast<size_t>(n);
    }
  }
  return ownPolygons_.data();
}

void GeometryDescriptor::buildCreaseSideIndex() {
  // Built once from the polygons as they are then, so after a split it sees split numbering, and
  // it keeps the group starts.
  if (!creaseSides_.empty()) return;
  creaseSides_.reserve(static_cast<size_t>(cornerTotal()));
  const MeshPolygon* polygons = getPolygons();
  for (int p = 0; p < getNumPolygons(); ++p) {
    const MeshPolygon& poly = polygons[p];
    for (int c = 0; c < poly.numVertices; ++c) {
      const int a = poly.vertices[c], b = poly.vertices[(c + 1) % poly.numVertices];
      creaseSides_.push_back({std::min(a, b), std::max(a, b), p, c});
    }
  }
  sortSidesByVertex(&creaseSides_, getNumVertices(), &creaseSideStart_);
}

MapChannelDescriptor::MapChannelDescriptor(const TopologyDescriptor& geometry, MapChannelBase& channel, int position)
    : channel_(channel), position_(position) {
  const int numPolygons = geometry.getNumPolygons();
  const MeshPolygon* polygons = geometry.getPolygons();
  const int* meshFaces = geometry.getFaces();
  const int* mapFaces = channel.getFaces();
  // scratch maps a geometry vertex to the map vertex at the same triangle corner, overwritten per
  // polygon; mesh face (4, 7, 9) with map face (12, 15, 20) makes the corner on vertex 7 read 15.
  std::vector<int> scratch(static_cast<size_t>(geometry.getNumVertices()), 0);
  mapIndices_.resize(static_cast<size_t>(geometry.cornerTotal()));
  mapPolygons_.resize(static_cast<size_t>(numPolygons));
  size_t at = 0;
  for (int p = 0; p < numPolygons; ++p) {
    const MeshPolygon& poly = polygons[p];
    for (int t = poly.firstTriangle; t < poly.firstTriangle + poly.numVertices - 2; ++t)
      for (int k = 0; k < 3; ++k) {
        const size_t i = 3 * static_cast<size_t>(t) + k;
        scratch[meshFaces[i]] = mapFaces[i];
      }
    for (int c = 0; c < poly.numVertices; ++c) mapIndices_[at + c] = scratch[poly.vertices[c]];
    mapPolygons_[p] = {poly.numVertices, mapIndices_.data() + at, poly.firstTriangle};
    at += static_cast<size_t>(poly.numVertices);
  }
  // Called after mapPolygons_ is filled, so the corner total comes from the map polygons.
  setSource(numPolygons, mapPolygons_.data(), channel.getNumFaces(), mapFaces, channel.getNumVertices(),
            channel.getVertices());
}
