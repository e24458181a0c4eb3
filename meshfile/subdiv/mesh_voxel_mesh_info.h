#pragma once
// The mesh view over a MeshVoxel's channels (built without copying their
// data), the map-channel view, and the subdivision of a voxel in place.

#include <cstdint>

#include "base/containers/table.h"
#include "meshfile/mesh_voxel.h"
#include "meshfile/subdiv/mesh_info.h"
#include "meshfile/subdiv_settings.h"

class MeshVoxelMapChannel : public MapChannelBase {
 public:
  MeshVoxelMapChannel() = default;
  // Wraps the two channels' memory: the vertices of vertexChannel and the
  // triangles (count x 3 indices) of faceChannel.
  MeshVoxelMapChannel(int index, int sharesGeometryFaces, const MeshChannel& vertexChannel,
                      const MeshChannel& faceChannel);
  // Copies share the tables.
  MeshVoxelMapChannel(const MeshVoxelMapChannel& other) = default;
  MeshVoxelMapChannel& operator=(const MeshVoxelMapChannel& other) = default;

  void setVertices(const RefArray<ZUtils::Vector>& vertices) override { mapVertices = vertices; }
  int getNumVertices() const override { return mapVertices.count; }
  ZUtils::Vector* getVertices() const override { return mapVertices.data; }
  void setFaces(const RefArray<int>& faces) override { mapFaces = faces; }
  int getNumFaces() const override { return mapFaces.count / 3; }
  int* getFaces() const override { return mapFaces.data; }
  int getChannelIndex() const override { return static_cast<int>(channelIndex); }

  // Appends a copy to the table.
  void appendTo(Table<MeshVoxelMapChannel>& table) const { table.append(*this); }

  RefArray<ZUtils::Vector> mapVertices;
  RefArray<int> mapFaces;
  uint32_t channelIndex = 0;
  // 1 when the map vertices are indexed by the geometry triangles (channel 1).
  uint32_t sharesGeometryFaces = 0;
};

class MeshVoxelMeshInfo : public MeshInfoSubdiv {
 public:
  MeshVoxelMeshInfo();
  ~MeshVoxelMeshInfo() override;

  // Fills the view from the voxel's channels (see the .cpp for what is
  // taken and what is left out). A voxel without usable channels 0 and 1
  // leaves the view empty.
  void initFromVoxel(const MeshVoxel& voxel);

  int getNumVertices() const override { return vertices_.count; }
  int getNumFaces() const override { return faces_.count / 3; }
  int getNumNormals() const override { return vertices_.count; }
  ZUtils::Vector* getVertices() const override { return vertices_.data; }
  ZUtils::Vector* getNormals() const override { return normals_.data; }
  int* getFaces() const override { return faces_.data; }
  // Normals are per vertex, so they use the triangles.
  int* getNormalFaces() const override { return faces_.data; }
  int getNumMapChannels() const override { return mapChannels_.count; }
  MapChannelBase* getMapChannel(int i) override { return &mapChannels_[i]; }

  int getNumPolygons() const override { return polygons_.count; }
  MeshPolygon* getPolygons() const override { return polygons_.polygons; }
  void freePolygons() override { polygons_.free(); }
  void setVertices(const RefArray<ZUtils::Vector>& vertices) override { vertices_ = vertices; }
  void setFaces(const RefArray<int>& faces) override { faces_ = faces; }
  void computeNormals() override;
  void freeNormals() override { normals_.release(); }
  int* getFaceMaterialIds() const override { return materialIds_.data; }
  void setFaceMaterialIds(const RefArray<int>& ids) override { materialIds_ = ids; }
  int getEdgeVisibility(int triangle, int edge) const override;
  const int* getPackedEdgeVisibility() const override { return edgeVisibility_.data; }
  void setEdgeVisibility(const RefArray<int>& packed) override { edgeVisibility_ = packed; }
  void freeEdgeVisibility() override { edgeVisibility_.release(); }
  void freeMapChannels() override;
  RefArray<int> getEdgeCreaseVertices() const override { return creaseEdges_; }
  RefArray<float> getEdgeCreaseSharpness() const override { return creaseValues_; }
  RefArray<int> getCornerIndices() const override { return cornerIndices_; }
  RefArray<float> getCornerSharpness() const override { return cornerSharpness_; }
  RefArray<ZUtils::Vector> getVelocities() const override { return velocities_; }
  void setVelocities(const RefArray<ZUtils::Vector>& velocities) override { velocities_ = velocities; }
  RefArray<int> getPolygonStartVertices() const override { return polygonStarts_; }

  // The packed edge-visibility table (null data when there is none).
  const RefArray<int>& getEdgeVisibilityTable() const { return edgeVisibility_; }
  // The map channel k that shares the velocities' data (a velocity map
  // channel), or -1. It is not among the map channels: it is written back
  // with the refined velocities.
  int getVelocityMapChannel() const { return velocityMapChannel_; }

 private:
  // Takes the refined tables over instead of copying them.
  friend bool storeSubdividedVoxel(MeshVoxelMeshInfo& view, MeshVoxel& voxel);

  RefArray<ZUtils::Vector> vertices_;
  RefArray<int> faces_;
  RefArray<ZUtils::Vector> normals_;
  RefArray<ZUtils::Vector> velocities_;
  RefArray<int> materialIds_;
  RefArray<int> edgeVisibility_;
  RefArray<int> creaseEdges_;
  RefArray<float> creaseValues_;
  RefArray<int> cornerIndices_;
  RefArray<float> cornerSharpness_;
  RefArray<int> polygonStarts_;
  Table<MeshVoxelMapChannel> mapChannels_;
  MeshPolygonList polygons_;
  int velocityMapChannel_ = -1;
};

// Rebuilds the voxel's channels from the view: vertices, triangles, face
// information, normals, map channels, velocities, then the voxel's old
// single-record channels (flag 4); every other old channel is released.
// Returns false, leaving the voxel as it was, when memory runs out.
bool storeSubdividedVoxel(MeshVoxelMeshInfo& view, MeshVoxel& voxel);

// Refines the voxel in place with the settings, within the default memory
// budget of a run (defaultSubdivisionBudget). Returns 1 when the voxel was
// refined; 0 when it was left as it was (no mesh, nothing to refine, invalid
// data, a level, triangle count or memory estimate beyond the subdivider's
// limits, memory running out, or a failure of the refinement). Refusals and
// running out of memory are said on the debugger output.
int subdivideVoxel(MeshVoxel* voxel, const SubdivSettings& settings);
