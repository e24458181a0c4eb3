#pragma once
// The pieces of a poly mesh or subdivision surface voxel build that do not
// depend on the schema type: triangulation, face information, velocities,
// boxes, map channels, object ids and user attributes. A MeshBuild carries
// what one build (or one box query) learnt so far; the channels collect in
// a ChannelList that frees what it still owns when the build fails.

#include <cstdint>
#include <string>

#include "abc/geom/mesh_common.h"
#include "alembicmesh/file/alembic_voxel.h"
#include "base/containers/table.h"
#include "base/math/box.h"
#include "base/math/transform.h"
#include "meshfile/mesh_channel.h"

class AlembicMeshFile;
class MeshVoxel;

// One triangle of channel 1 (and of every index channel): three vertex indices.
struct TriangleIndices {
  int32_t v[3];
};

// Channel records being collected for one voxel. Owned data is freed on
// destruction unless the records were handed over to a voxel (makeVoxel,
// makeUnsortedVoxel).
class ChannelList {
 public:
  ChannelList() : channels(100) {}
  ~ChannelList();
  ChannelList(const ChannelList&) = delete;
  ChannelList& operator=(const ChannelList&) = delete;

  void add(const MeshChannel& c) { channels.append(c); }
  // A new MeshVoxel holding the records (sorted), or null when it cannot be
  // made; the list is empty afterwards either way.
  MeshVoxel* makeVoxel(int index);
  // The same with the records left in the order they were added.
  MeshVoxel* makeUnsortedVoxel(int index);

  Table<MeshChannel> channels;
};

// What the steps of one mesh build share.
struct MeshBuild {
  AlembicVoxel* voxel;
  AlembicMeshFile* file;
  const zabc::AbcGeom::IMeshSchemaCommon* schema;
  uint32_t homogeneous;  // topology homogeneous: positions may be blended
  double time;
  // Topology of the floor sample: face counts (validated: none negative,
  // their sum equal to the face-index count).
  zabc::Abc::Int32ArraySamplePtr faceCounts;
  const int32_t* counts;
  int64_t numFaces;
  uint32_t vertexCount;
  uint32_t faceVertexCount;
  uint32_t triangleCount;
  int64_t floorIndex;
  int64_t ceilIndex;
  double blend;
  // Set by readFaceInfo: the materials came from ".materialids".
  bool storedMaterialIds = false;
};

// A channel of n elements of size bytes with storage of its own; false when
// n does not fit a channel or the storage cannot be had.
bool makeChannel(MeshChannel& c, uint32_t size, uint64_t n, uint16_t id, uint16_t dependent, uint32_t flags);

// Channel id holding the fan triangles (vertex c-1, c-2-j, c-3-j) of the
// build's faces, as many as its triangle count: with indices, entries of the
// index array; without, the face-corner positions. The build has checked its
// counts (none negative, their sum within the index array). False when the
// channel cannot be made.
bool triangulateFaces(const MeshBuild& b, const int32_t* indices, uint16_t id, MeshChannel& out);

// Writes the fan triangles of faces whose counts were checked (none
// negative, their sum within the index array) into out, which holds
// countTriangles() entries; returns how many were written.
int64_t triangulateInto(const int32_t* indices, const int32_t* counts, int64_t numFaces, TriangleIndices* out);

// Triangles a face list gives (faces of fewer than three vertices give none).
int64_t countTriangles(const int32_t* counts, int64_t numFaces);

// Swaps the first and third index of every triangle when the file's flags
// ask for the reversed winding (value 4).
void flipWinding(const AlembicMeshFile* file, MeshChannel& channel);

// Channel 47: the voxel's transform at t and one frame later.
bool writeTransformChannel(const AlembicVoxel* voxel, MeshChannel& out);
// Channel 48: the index of the voxel whose geometry this one uses.
bool writeSharedSourceChannel(const AlembicVoxel* voxel, MeshChannel& out);
// Channel 49: the indices of the voxels that use this one's geometry.
bool writeSharersChannel(const AlembicVoxel* voxel, MeshChannel& out);

// The channels every build starts with: the transforms (47), then the shared
// source (48) or the sharers (49). A voxel that uses another's geometry is
// complete with them: it is made into *shared and true returned, as when a
// channel cannot be written (with *shared null). False: go on with the
// geometry.
bool writeLeadingChannels(const AlembicVoxel* voxel, ChannelList& list, int index, MeshVoxel** shared);

// A full build of a voxel that is another voxel of its stored object (an
// instance, firstOfObject set): the first voxel's build at the file's time,
// taken through the file and held until this build is freed, with its
// arrays borrowed, not copied. Only what differs between the instances is
// the voxel's own: the transforms (47), the sharers (49), the object
// numbers (9 unless the file stores the object's id, 20, 34), the material
// numbers (21, 35, and the face materials of channel 6 where the first build
// numbered them from its material base). Null when there is no such build to
// borrow (a preview build, a voxel that uses another's geometry, a first
// voxel that cannot be built): the caller builds its own. meshSchema is the
// object's schema for a mesh, null for the other kinds.
MeshVoxel* borrowFirstBuild(AlembicVoxel* voxel, int index, const zabc::AbcGeom::IMeshSchemaCommon* meshSchema);

// Channel 6 for the build's triangles: edge bits, and material ids from
// ".materialids" or, failing that, from the face sets.
bool readFaceInfo(MeshBuild& b, MeshChannel& out);

// Channel 7 at time t from the file's velocity name, the schema's
// velocities or the usual arbitrary parameters, in units per frame; false
// when the source found first does not hold vertexCount values.
bool readVelocities(const AlembicVoxel* voxel, const zabc::AbcGeom::IMeshSchemaCommon& schema, uint32_t homogeneous,
                    double t, uint32_t vertexCount, MeshChannel& out);
// How far, in frames, the build moves the points of a changing topology
// along their velocities at time: the time since the positions' floor
// sample, when time lies between two samples; else 0 (and always 0 for a
// topology that does not change).
float framesSinceFloorSample(const zabc::AbcGeom::IMeshSchemaCommon& schema, double time, float fps);
// Channel 7 from the positions one frame later.
bool velocitiesFromNextPositions(MeshBuild& b, MeshChannel& out, const MeshChannel& positions);

// box grown to hold other too (the empty box adds nothing).
void unionBox(ZUtils::Box& box, const ZUtils::Box& other);

// The voxel's world box: stored bounds (bounds mode 0) or every vertex.
ZUtils::Box& meshBBox(AlembicVoxel* voxel, const zabc::AbcGeom::IMeshSchemaCommon& schema, uint32_t homogeneous,
                      ZUtils::Box& out);
ZUtils::Box meshBoundsAtTime(const AlembicVoxel* voxel, const zabc::AbcGeom::IMeshSchemaCommon& schema,
                             uint32_t homogeneous, double time);
ZUtils::Box& meshExactBBox(AlembicVoxel* voxel, const zabc::AbcGeom::IMeshSchemaCommon& schema, uint32_t homogeneous,
                           ZUtils::Box& out);

// Map channels: UV set k (channels 1000 + k, 2000 + k) and named channel j.
bool readUvSet(MeshBuild& b, MeshChannel& vertices, MeshChannel& triangles, int k);
bool readColorSet(MeshBuild& b, MeshChannel& vertices, MeshChannel& triangles, int j);

// Where the values of a map channel came from: their index list (invalid
// when they have none) and the sample index the values were read at.
struct MapIndexSource {
  zabc::Abc::IUInt32ArrayProperty indices;
  int64_t sampleIndex = 0;
};

// The vertex channel of named channel j of any voxel kind.
bool readColorChannel(const AlembicVoxel* voxel, MeshChannel& out, const zabc::Abc::ICompoundProperty& compound, int j,
                      MapIndexSource* source);

// The face rule: which triangles index a map channel's values (its own
// index list, the geometry's triangles, or the face corners). False drops
// the channel (its data is freed); when an index of its own list names no
// value, *why (when given) says which: values of another count than the
// points or corners (another scope) say nothing.
bool readMapChannelFaces(MeshBuild& b, MeshChannel& vertices, MeshChannel& triangles, const MapIndexSource& source,
                         std::string* why = nullptr);

// Channel 9, always made.
bool writeObjectIdChannel(const AlembicVoxel* voxel, const zabc::AbcGeom::IMeshSchemaCommon& schema, MeshChannel& out);
bool readObjectID(int32_t& out, double time, const zabc::Abc::ICompoundProperty& compound);
// Channel 13 when at least one "zarnUser" attribute could be read.
bool readUserAttributes(const AlembicVoxel* voxel, const zabc::AbcGeom::IMeshSchemaCommon& schema, uint32_t homogeneous,
                        MeshChannel& out);
