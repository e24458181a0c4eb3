#pragma once
// The topology the subdivider refines, for the geometry or one map channel:
// polygons, triangles, vertices, a corner table and an edge crease table,
// and adjacency tables built on demand. prepareTopology makes it manifold by
// splitting every vertex where more than two polygons meet at an edge or the
// polygons around it do not form one fan: each polygon corner gets its own
// copy, pinned as an infinitely sharp corner.
//
// A split does not write into the mesh view: the descriptor serves the split
// vertices, triangles and polygons itself, and what it refines replaces the
// view's tables only once the whole run has succeeded.

#include <vector>

#include "meshfile/subdiv/mesh_info.h"

// Sharpness of a pinned vertex or edge.
constexpr float kPinnedSharpness = 100.0f;
// Sharpness below this is none.
constexpr float kMinSharpness = 0.000001f;

struct CornerTable {
  std::vector<int> indices;
  std::vector<float> sharpness;
  void clear() {
    indices.clear();
    sharpness.clear();
  }
  void add(int index, float s) {
    indices.push_back(index);
    sharpness.push_back(s);
  }
  bool empty() const { return indices.empty(); }
};

struct EdgeCreaseTable {
  std::vector<int> vertices;  // two per crease
  std::vector<float> sharpness;
  void clear() {
    vertices.clear();
    sharpness.clear();
  }
  void add(int a, int b, float s) {
    vertices.push_back(a);
    vertices.push_back(b);
    sharpness.push_back(s);
  }
  bool empty() const { return vertices.empty() && sharpness.empty(); }
  bool consistent() const { return vertices.size() == 2 * sharpness.size(); }
};

// One polygon side, from corner `corner` to corner + 1 (mod n).
struct TopologySide {
  // Left uninitialised: side tables are large and always filled before use.
  TopologySide() {}
  TopologySide(int l, int h, int p, int c) : lo(l), hi(h), polygon(p), corner(c) {}
  int lo, hi, polygon, corner;
};

// Sides sharing one (lo, hi) key: how many, and the first in the sorted sides.
struct TopologyEdge {
  int useCount;
  int firstSide;
};

class TopologyDescriptor {
 public:
  virtual ~TopologyDescriptor() = default;
  TopologyDescriptor(const TopologyDescriptor&) = delete;
  TopologyDescriptor& operator=(const TopologyDescriptor&) = delete;

  int getNumPolygons() const { return numPolygons_; }
  const MeshPolygon* getPolygons() const { return polygons_; }
  int getNumFaces() const { return numFaces_; }
  const int* getFaces() const { return faces_; }
  int getNumVertices() const { return numVertices_; }
  const ZUtils::Vector* getVertices() const { return vertices_; }
  // The vertex a (split) vertex was copied from, or null when nothing was split.
  const int* getSourceVertices() const { return sourceVertex_.empty() ? nullptr : sourceVertex_.data(); }
  bool wasSplit() const { return split_; }
  int cornerTotal() const { return cornerTotal_; }

  // Each fills its table only when it is still empty.
  void buildHalfEdges();
  void countBoundaryEdges();
  void buildEdges();
  bool hasNonManifoldTopology() const;
  // What buildHalfEdges, countBoundaryEdges and hasNonManifoldTopology
  // decide, without building the tables; when true, distinctEdges (if
  // given) gets the number of distinct edges.
  bool isManifoldQuick(int* distinctEdges = nullptr) const;
  // The distinct edges prepareTopology counted when its quick test found
  // the topology manifold (and so left it as it was), else -1.
  int quickEdgeCount() const { return quickEdges_; }
  // Forgets the side and edge tables (so that they describe the topology as
  // it is now when built again).
  void clearAdjacency();

  // Makes the topology manifold; true when it split vertices.
  bool prepareTopology();
  // Adds a pinned corner on every vertex with exactly two boundary sides.
  void pinBoundaryVertices();

  CornerTable corners;
  EdgeCreaseTable edgeCreases;
  std::vector<TopologySide> sides;
  std::vector<TopologyEdge> edges;
  std::vector<int> boundarySides;
  std::vector<int> splitFlags;
  std::vector<int> newStart;
  std::vector<int> cornerUses;

 protected:
  TopologyDescriptor() = default;
  // Sets the topology the descriptor starts from and its corner total.
  void setSource(int numPolygons, MeshPolygon* polygons, int numFaces, const int* faces, int numVertices,
                 const ZUtils::Vector* vertices);
  // Polygon records the split may rewrite (the descriptor's own, never the view's).
  virtual MeshPolygon* writablePolygons() = 0;

 private:
  void markSplitVertices();
  void propagateSplitVertices();
  void remapCornerCreasesAfterSplit();
  void remapEdgeCreasesAfterSplit();

  int numPolygons_ = 0;
  MeshPolygon* polygons_ = nullptr;
  int numFaces_ = 0;
  const int* faces_ = nullptr;
  int numVertices_ = 0;
  const ZUtils::Vector* vertices_ = nullptr;
  int cornerTotal_ = 0;
  int quickEdges_ = -1;
  bool split_ = false;
  std::vector<ZUtils::Vector> newVertices_;
  std::vector<int> newFaces_;
  std::vector<int> sourceVertex_;
};

class GeometryDescriptor : public TopologyDescriptor {
 public:
  // The mesh's topology with its crease tables (emptied when their counts
  // do not match).
  explicit GeometryDescriptor(MeshInfoSubdiv& mesh);

  MeshInfoSubdiv& mesh() const { return mesh_; }

  // Sides of the polygons as they are now, filed by lo and sorted by hi
  // (with polygon and corner), for carrying edge creases over to map
  // channels; built once before the map channels are refined.
  void buildCreaseSideIndex();
  const std::vector<TopologySide>& creaseSides() const { return creaseSides_; }
  const std::vector<int>& creaseSideStart() const { return creaseSideStart_; }

 protected:
  MeshPolygon* writablePolygons() override;

 private:
  MeshInfoSubdiv& mesh_;
  std::vector<MeshPolygon> ownPolygons_;
  std::vector<int> ownIndices_;
  std::vector<TopologySide> creaseSides_;
  std::vector<int> creaseSideStart_;
};

class MapChannelDescriptor : public TopologyDescriptor {
 public:
  // The map channel's topology: one polygon per polygon of the geometry, in
  // map numbering, through the triangles they share. The geometry is read as
  // `geometry` describes it (after its split).
  MapChannelDescriptor(const TopologyDescriptor& geometry, MapChannelBase& channel, int position);

  MapChannelBase& channel() const { return channel_; }
  int position() const { return position_; }

 protected:
  MeshPolygon* writablePolygons() override { return mapPolygons_.data(); }

 private:
  MapChannelBase& channel_;
  int position_;
  std::vector<MeshPolygon> mapPolygons_;
  std::vector<int> mapIndices_;
};

// Files sides by lo (counting, then placed in creation order) and sorts each
// lo group by hi, then polygon, then corner. start gets one entry per vertex
// plus one: the group of lo v is [start[v], start[v + 1]).
void sortSidesByVertex(std::vector<TopologySide>* sides, int numVertices, std::vector<int>* start);
