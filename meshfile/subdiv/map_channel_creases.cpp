/*
 * Fills a map channel's corner and edge crease tables from the geometry by shared numbering: map
 * triangle i corner k is the same point as geometry triangle i corner k, and map polygon p matches
 * geometry polygon p. transferVertexCreasesToMap clears and rebuilds map.corners, so it must run
 * before applyMapBorderMode, whose pins it would otherwise discard.
 */
#include "meshfile/subdiv/map_channel_creases.h"

#include <cstddef>
#include <vector>

void pinAllMapVertices(MapChannelDescriptor& map) {
  map.corners.clear();
  for (int m = 0; m < map.getNumVertices(); ++m) map.corners.add(m, kPinnedSharpness);
}

void transferVertexCreasesToMap(MapChannelDescriptor& map, const GeometryDescriptor& geometry) {
  const CornerTable& source = geometry.corners;
  if (source.empty()) return;
  const int numMap = map.getNumVertices(), numGeometry = geometry.getNumVertices();
  // Seeded with the map's own sharpness so that value is kept unless the geometry's is larger; a
  // repeated index keeps its last entry.
  std::vector<float> mapSharpness(static_cast<size_t>(numMap), 0.0f);
  for (size_t i = 0; i < map.corners.indices.size(); ++i) {
    const int m = map.corners.indices[i];
    if (m >= 0 && m < numMap) mapSharpness[m] = map.corners.sharpness[i];
  }
  std::vector<float> geometrySharpness(static_cast<size_t>(numGeometry), 0.0f);
  for (size_t i = 0; i < source.indices.size(); ++i) {
    const int g = source.indices[i];
    if (g >= 0 && g < numGeometry) geometrySharpness[g] = source.sharpness[i];
  }
  const int* mapFaces = map.getFaces();
  const int* meshFaces = geometry.getFaces();
  // Walks the map's triangle corners and reads the geometry's at the same positions, so the
  // geometry needs at least as many triangles; geometry sharpness 2.0 against map 0.5 leaves 2.0,
  // and a map vertex at several corners keeps the largest.
  const size_t n = 3 * static_cast<size_t>(map.getNumFaces());
  for (size_t i = 0; i < n; ++i) {
    const int m = mapFaces[i], g = meshFaces[i];
    if (geometrySharpness[g] > mapSharpness[m]) mapSharpness[m] = geometrySharpness[g];
  }
  // Only values above kMinSharpness are written back, in map vertex order.
  map.corners.clear();
  for (int m = 0; m < numMap; ++m)
    if (mapSharpness[m] > kMinSharpness) map.corners.add(m, mapSharpness[m]);
}

void transferEdgeCreasesToMap(MapChannelDescriptor& map, const GeometryDescriptor& geometry) {
  const EdgeCreaseTable& source = geometry.edgeCreases;
  if (source.empty() || !source.consistent()) return;
  const std::vector<TopologySide>& sides = geometry.creaseSides();
  const std::vector<int>& start = geometry.creaseSideStart();
  const int numGeometry = geometry.getNumVertices();
  // Needs one group start per geometry vertex plus the end; otherwise the map's edge creases stay
  // as they were.
  if (static_cast<int>(start.size()) != numGeometry + 1) return;
  const MeshPolygon* mapPolygons = map.getPolygons();
  EdgeCreaseTable out;
  out.vertices.reserve(4 * source.sharpness.size());
  out.sharpness.reserve(2 * source.sharpness.size());
  for (size_t i = 0; i < source.sharpness.size(); ++i) {
    const int a = source.vertices[2 * i], b = source.vertices[2 * i + 1];
    if (a < 0 || a >= numGeometry || b < 0 || b >= numGeometry) continue;
    const int lo = a < b ? a : b, hi = a < b ? b : a;
    // Bisection for the first side with this hi in lo's group.
    int first = start[lo], last = start[lo + 1];
    // Lower bound over lo's group, which must be sorted by hi.
    while (first < last) {
      const int mid = first + (last - first) / 2;
      if (sides[mid].hi < hi)
        first = mid + 1;
      else
        last = mid;
    }
    // One side per polygon using edge lo-hi; the same corner of the matching map polygon gives the
    // map edge, so a seam edge yields two distinct map creases.
    for (int j = first; j < start[lo + 1] && sides[j].hi == hi; ++j) {
      const MeshPolygon& p = mapPolygons[sides[j].polygon];
      const int c = sides[j].corner;
      out.add(p.vertices[c], p.vertices[(c + 1) % p.numVertices], source.sharpness[i]);
    }
  }
  map.edgeCreases = std::move(out);
}

void applyMapBorderMode(MapChannelDescriptor& map, const GeometryDescriptor& geometry, uint32_t mode) {
  if (mode == 1) {
    const int numMap = map.getNumVertices();
    std::vector<char> flagged(static_cast<size_t>(numMap), 0);
    bool any = false;
    const MeshPolygon* polygons = map.getPolygons();
    for (const TopologyEdge& e : geometry.edges) {
      // The two sides run the edge in opposite directions, so the second side's map ends are read
      // swapped; if they equal the first, the map is continuous there, otherwise it is a seam and
      // all four ends are pinned.
      if (e.useCount != 2) continue;
      const TopologySide& s0 = geometry.sides[e.firstSide];
      const TopologySide& s1 = geometry.sides[e.firstSide + 1];
      const MeshPolygon& p0 = polygons[s0.polygon];
      const MeshPolygon& p1 = polygons[s1.polygon];
      const int a0 = p0.vertices[s0.corner], b0 = p0.vertices[(s0.corner + 1) % p0.numVertices];
      const int a1 = p1.vertices[(s1.corner + 1) % p1.numVertices], b1 = p1.vertices[s1.corner];
      if (a0 == a1 && b0 == b1) continue;
      flagged[a0] = flagged[b0] = flagged[a1] = flagged[b1] = 1;
      any = true;
    }
    if (!any) return;
    for (int m = 0; m < numMap; ++m)
      if (flagged[m]) map.corners.add(m, kPinnedSharpness);
  } else if (mode == 2) {
    // After a split the side table still describes the map before it; the
    // pins must name the vertices as they are now.
    if (map.wasSplit()) map.clearAdjacency();
    map.buildHalfEdges();
    map.edges.clear();
    map.buildEdges();
    for (const TopologyEdge& e : map.edges) {
      if (e.useCount != 1) continue;
      const TopologySide& s = map.sides[e.firstSide];
      map.corners.add(s.lo, kPinnedSharpness);
      map.corners.add(s.hi, kPinnedSharpness);
    }
  }
}
