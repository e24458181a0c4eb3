// The MeshVoxel build of poly meshes and subdivision surfaces: transforms,
// positions, triangles, face information, stored normals, velocities, map
// channels, object id, user attributes, creases and corners, read at the
// file's current time, then refined when the file's settings ask for it.

#include <string>
#include <type_traits>

#include "alembicmesh/build/alembic_mesh.h"
#include "alembicmesh/build/alembic_subd_creases.h"
#include "alembicmesh/build/smooth_mesh_adapters.h"
#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/file/samplers.h"
#include "alembicmesh/file/time_sampling.h"
#include "alembicmesh/readers/alembic_mesh_build.h"
#include "base/debug_printf.h"
#include "meshfile/mesh_voxel.h"
#include "meshfile/subdiv/mesh_voxel_mesh_info.h"
#include "text/shown_text.h"

using zabc::Abc::ISampleSelector;
namespace AbcGeom = zabc::AbcGeom;

namespace {

// Normals stored with a poly mesh: channel 4 and, when they have their own
// index list or one per face corner, channel 5.
bool readStoredNormals(MeshBuild& b, const AbcGeom::IN3fGeomParam& param, MeshChannel& normals,
                       MeshChannel& triangles) {
  if (!param.valid()) return false;
  const AbcGeom::IN3fGeomParam::prop_type& vals = param.getValueProperty();
  if (!zabc::Abc::IN3fArrayProperty::matches(vals.getHeader(), zabc::kNoMatching)) return false;
  CountedPtr<VectorSampler> sampler;
  createSampler<zabc::Abc::N3fTPTraits>(b.time, vals, static_cast<int>(b.homogeneous), sampler);
  const uint64_t n = sampler->size();
  if (n < 1) return false;
  if (!makeChannel(normals, 12, n, MCH_NORMALS, MCH_FACES, MCF_PER_VERTEX)) return false;
  ZUtils::Vector* out = static_cast<ZUtils::Vector*>(normals.data);
  for (uint64_t i = 0; i < n; ++i) out[i] = sampler->sample(static_cast<int>(i));
  triangles.init(12, 0, MCH_NORMAL_FACES, 0, MCF_INDEX_LIST, 0);
  MapIndexSource source;
  if (param.isIndexed()) {
    source.indices = param.getIndexProperty();
    zabc::AbcA::index_t f = 0, c = 0;
    sampleTimeIndices(b.time, vals.getTimeSampling(), vals.getNumSamples(), f, c);
    source.sampleIndex = f;
  }
  std::string why;
  if (!readMapChannelFaces(b, normals, triangles, source, &why)) {
    if (!why.empty()) b.file->noteRefusal(b.voxel, "its normals are left out: normal " + why);
    return false;
  }
  if (b.file->flags() & 2) {
    for (uint64_t i = 0; i < n; ++i) out[i] = -out[i];
  }
  return true;
}

// A channel indexed by the face rule, then its own triangles when it has
// them, wound like the geometry's.
void addWithTriangles(const AlembicMeshFile* file, ChannelList& list, const MeshChannel& values,
                      MeshChannel& triangles) {
  list.add(values);
  if (!triangles.data) return;
  flipWinding(file, triangles);
  list.add(triangles);
}

template <class SCHEMA>
bool storedNormals(MeshBuild&, const SCHEMA&, MeshChannel&, MeshChannel&) {
  return false;  // subdivision surfaces store none
}

template <>
bool storedNormals<AbcGeom::IPolyMeshSchema>(MeshBuild& b, const AbcGeom::IPolyMeshSchema& schema, MeshChannel& normals,
                                             MeshChannel& triangles) {
  return readStoredNormals(b, schema.getNormalsParam(), normals, triangles);
}

// Poly meshes carry no creases or corners.
template <class SCHEMA>
void addCreasesAndCorners(const AlembicMesh<SCHEMA>&, ChannelList&) {}

template <>
void addCreasesAndCorners<AbcGeom::ISubDSchema>(const AlembicMesh<AbcGeom::ISubDSchema>& voxel, ChannelList& list) {
  MeshChannel a, b;
  if (readSubdCreases(voxel, a, b)) {
    list.add(a);
    list.add(b);
  }
  if (readSubdCorners(voxel, a, b)) {
    list.add(a);
    list.add(b);
  }
}

// Refines the built voxel in place with the file's settings. A run that
// fails leaves the control cage as it was built, and says so.
void subdivideBuiltVoxel(const AlembicMeshFile* file, AlembicVoxel* voxel, MeshVoxel* mv, uint32_t triangles) {
  SubdivSettings settings;
  file->copySubdivSettings(settings);
  int refined = 0;
  try {
    refined = subdivideVoxel(mv, settings);
  } catch (...) {
    refined = 0;  // the voxel is rewritten only once the refined mesh is complete
  }
  if (!refined && triangles > 0) {
    const ZUtils::CharString name = voxel->getFullName();
    debugPrintf("Could not subdivide %s; its control cage is used\n", ztext::shownText(name.text()).c_str());
  }
}

}  // namespace

template <class SCHEMA>
bool AlembicMesh<SCHEMA>::refinesBuilds(const AlembicMeshFile* file) {
  SubdivSettings settings;
  file->copySubdivSettings(settings);
  // The subdivide switch is not consulted for subdivision surfaces.
  const bool surface = std::is_same<SCHEMA, AbcGeom::ISubDSchema>::value;
  return (surface || file->subdivide() != 0) && settings.level > 0;
}

template <class SCHEMA>
bool AlembicMesh<SCHEMA>::subdividesWhenBuilt() const {
  return refinesBuilds(owner);
}

template <class SCHEMA>
int AlembicMesh<SCHEMA>::getNumPrimitives() {
  const SCHEMA& schema = object.getSchema();
  zabc::AbcA::index_t floorIndex = 0, ceilIndex = 0;
  sampleTimeIndices(owner->getCurrentTime(), schema.getTimeSampling(), schema.getNumSamples(), floorIndex, ceilIndex);
  zabc::Abc::Int32ArraySamplePtr counts;
  schema.getFaceCountsProperty().get(counts, ISampleSelector(floorIndex));
  if (!counts || counts->size() == 0) return 0;
  const int64_t t = countTriangles(counts->get(), static_cast<int64_t>(counts->size()));
  return t > INT32_MAX ? INT32_MAX : static_cast<int>(t);
}

template <class SCHEMA>
ZUtils::Box& AlembicMesh<SCHEMA>::getBBox(ZUtils::Box& out) {
  return meshBBox(this, object.getSchema(), topologyHomogeneous, out);
}

namespace {

// The floor and ceil samples at the build's time and the floor sample's
// topology. False when there is no mesh to build: why stays empty for a
// sample without faces (an empty mesh, valid), and says what is wrong when
// its counts describe no mesh (one negative, or more corners than any
// channel holds).
template <class SCHEMA>
bool readTopology(MeshBuild& b, const SCHEMA& schema, std::string& why) {
  zabc::AbcA::index_t f = 0, ce = 0;
  b.blend = sampleTimeIndices(b.time, schema.getTimeSampling(), schema.getNumSamples(), f, ce);
  b.floorIndex = f;
  b.ceilIndex = ce;
  schema.getFaceCountsProperty().get(b.faceCounts, ISampleSelector(b.floorIndex));
  if (!b.faceCounts || b.faceCounts->size() == 0) return false;
  b.counts = b.faceCounts->get();
  b.numFaces = static_cast<int64_t>(b.faceCounts->size());
  int64_t sum = 0;
  for (int64_t i = 0; i < b.numFaces; ++i) {
    if (b.counts[i] < 0) {
      why = "face " + std::to_string(i) + " has a negative vertex count (" + std::to_string(b.counts[i]) + ")";
      return false;
    }
    sum += b.counts[i];
  }
  if (sum > INT32_MAX) {
    why = "its faces have " + std::to_string(sum) + " corners, more than the " + std::to_string(INT32_MAX) +
          " a mesh may have";
    return false;
  }
  b.faceVertexCount = static_cast<uint32_t>(sum);
  return true;
}

// Channel 0, the positions at the build's time, added to the list first
// and filled there; false, with why, when there are none or too many.
template <class SCHEMA>
bool addPositions(MeshBuild& b, const SCHEMA& schema, ChannelList& list, std::string& why) {
  CountedPtr<VectorSampler> ps;
  createSampler<zabc::Abc::P3fTPTraits>(b.time, schema.getPositionsProperty(), static_cast<int>(b.homogeneous), ps);
  const uint64_t n = ps->size();
  if (n == 0) {
    why = "its " + std::to_string(b.numFaces) + " faces have no points";
    return false;
  }
  if (n > INT32_MAX) {
    why = "it has " + std::to_string(n) + " points, more than the " + std::to_string(INT32_MAX) + " a mesh may have";
    return false;
  }
  MeshChannel positions;
  if (!makeChannel(positions, 12, n, MCH_VERTICES, MCH_FACES, MCF_PER_VERTEX)) {
    why = "its " + std::to_string(n) + " points could not be held in memory";
    return false;
  }
  list.add(positions);
  ZUtils::Vector* p = static_cast<ZUtils::Vector*>(positions.data);
  for (uint64_t i = 0; i < n; ++i) p[i] = ps->sample(static_cast<int>(i));
  b.vertexCount = static_cast<uint32_t>(n);
  return true;
}

// Channel 1, the floor sample's faces as fan triangles wound for the voxel;
// false, with why, when an index lies outside the positions or the counts
// and indices disagree.
template <class SCHEMA>
bool readTriangles(MeshBuild& b, const SCHEMA& schema, MeshChannel& triangles, std::string& why) {
  zabc::Abc::Int32ArraySamplePtr indices;
  schema.getFaceIndicesProperty().get(indices, ISampleSelector(b.floorIndex));
  const size_t n = indices ? indices->size() : 0;
  // Faces of no corners at all draw nothing, as a mesh without faces.
  if (n == 0 && b.faceVertexCount == 0) return false;
  if (n == 0 || static_cast<int64_t>(n) != static_cast<int64_t>(b.faceVertexCount)) {
    why = "its face counts add up to " + std::to_string(b.faceVertexCount) + " corners, but it has " +
          std::to_string(n) + " face indices";
    return false;
  }
  const int32_t* idx = indices->get();
  for (size_t i = 0; i < n; ++i) {
    if (idx[i] < 0 || static_cast<uint32_t>(idx[i]) >= b.vertexCount) {
      why = "face index " + std::to_string(i) + " is " + std::to_string(idx[i]) + ", outside its " +
            std::to_string(b.vertexCount) + " points";
      return false;
    }
  }
  const int64_t tris = countTriangles(b.counts, b.numFaces);
  if (tris > INT32_MAX / 12) {
    why = "its faces make " + std::to_string(tris) + " triangles, more than the " + std::to_string(INT32_MAX / 12) +
          " a mesh may have";
    return false;
  }
  b.triangleCount = static_cast<uint32_t>(tris);
  if (!triangulateFaces(b, idx, MCH_FACES, triangles)) {
    why = "its " + std::to_string(tris) + " triangles could not be held in memory";
    return false;
  }
  flipWinding(b.file, triangles);
  return true;
}

// Channels 4 and 5: the stored normals, else, when the file asks for them,
// normals smoothed over the triangles as wound for the voxel (the corner
// triples follow that winding already).
template <class SCHEMA>
void addNormals(MeshBuild& b, const SCHEMA& schema, ChannelList& list, int posIdx, int triIdx) {
  const AlembicMeshFile* file = b.file;
  MeshChannel normals, normalTris;
  if (storedNormals(b, schema, normals, normalTris)) {
    addWithTriangles(file, list, normals, normalTris);
  } else if (file->smoothNormals() && file->smoothingAngle() > 0.0f) {
    computeVoxelSmoothNormals(list.channels[posIdx], list.channels[triIdx], file->smoothingAngle(), normals,
                              normalTris);
    if (normals.data) list.add(normals);
    if (normalTris.data) list.add(normalTris);
  }
}

// Channel 7 and its map channel. Between two samples of a changing
// topology the floor sample moves along its velocities for the time elapsed
// since it was taken (the boxes move it alike).
void addVelocities(MeshBuild& b, ChannelList& list, int posIdx) {
  AlembicVoxel* voxel = b.voxel;
  const AbcGeom::IMeshSchemaCommon& schema = *b.schema;
  MeshChannel vel;
  bool haveVelocities = readVelocities(voxel, schema, b.homogeneous, b.time, b.vertexCount, vel);
  if (!haveVelocities && b.homogeneous && !voxel->constantGeometry) {
    haveVelocities = velocitiesFromNextPositions(b, vel, list.channels[posIdx]);
  }
  if (!haveVelocities) return;
  list.add(vel);
  const float frames = framesSinceFloorSample(schema, b.time, b.file->getFps());
  if (frames != 0.0f && vel.count == b.vertexCount) {
    ZUtils::Vector* p = static_cast<ZUtils::Vector*>(list.channels[posIdx].data);
    const ZUtils::Vector* v = static_cast<const ZUtils::Vector*>(vel.data);
    for (uint32_t i = 0; i < b.vertexCount; ++i) p[i] = p[i] + v[i] * frames;
  }
  MeshChannel velMap;
  if (addVelocityMapChannel(voxel, velMap, vel)) list.add(velMap);
}

// The UV sets, then the named channels, each with its own triangles.
void addMapChannels(MeshBuild& b, ChannelList& list) {
  const AlembicVoxel* voxel = b.voxel;
  for (int k = 0; k < voxel->uvSetNames.count; ++k) {
    MeshChannel mv, mt;
    if (readUvSet(b, mv, mt, k)) addWithTriangles(b.file, list, mv, mt);
  }
  const int named = voxel->getNumNamedChannels();
  for (int j = 0; j < named; ++j) {
    MeshChannel mv, mt;
    if (readColorSet(b, mv, mt, j)) addWithTriangles(b.file, list, mv, mt);
  }
}

}  // namespace

template <class SCHEMA>
MeshVoxel* AlembicMesh<SCHEMA>::buildMeshVoxel(int index) {
  AlembicMeshFile* file = owner;
  const SCHEMA& schema = object.getSchema();
  if (MeshVoxel* borrowed = borrowFirstBuild(this, index, &schema)) {
    const AlembicMesh* first = static_cast<const AlembicMesh*>(file->voxelAt(firstOfObject));
    triangleCount = first->triangleCount;
    faceVertexCount = first->faceVertexCount;
    materialIdsStored = first->materialIdsStored;
    return borrowed;
  }
  ChannelList list;
  MeshVoxel* shared;
  if (writeLeadingChannels(this, list, index, &shared)) return shared;

  MeshBuild b;
  b.voxel = this;
  b.file = file;
  b.schema = &schema;
  b.homogeneous = topologyHomogeneous;
  b.time = file->getCurrentTime();
  b.triangleCount = 0;
  // What the reader read but no mesh can be built of is said, naming the
  // object: left out in silence, it would look like a file that holds less.
  std::string why;
  const auto refused = [&]() -> MeshVoxel* {
    if (!why.empty()) file->noteRefusal(this, "the mesh is left out: " + why);
    return nullptr;
  };
  if (!readTopology(b, schema, why)) return refused();
  faceVertexCount = b.faceVertexCount;

  const int posIdx = list.channels.count;
  if (!addPositions(b, schema, list, why)) return refused();
  vertexCount = static_cast<int32_t>(b.vertexCount);

  MeshChannel triangles;
  if (!readTriangles(b, schema, triangles, why)) return refused();
  triangleCount = b.triangleCount;
  const int triIdx = list.channels.count;
  list.add(triangles);

  MeshChannel faceInfo;
  if (!readFaceInfo(b, faceInfo)) {
    why = "the face information of its " + std::to_string(b.triangleCount) + " triangles could not be held in memory";
    return refused();
  }
  materialIdsStored = b.storedMaterialIds ? 1 : 0;
  list.add(faceInfo);

  const bool subdivide = !file->isBuildingPreview() && subdividesWhenBuilt();
  if (!file->isBuildingPreview()) {
    // The subdivider makes the normals of a refined mesh; none are read or
    // smoothed for its cage.
    if (!subdivide) addNormals(b, schema, list, posIdx, triIdx);
    addVelocities(b, list, posIdx);
    addMapChannels(b, list);
    MeshChannel objectId;
    if (writeObjectIdChannel(this, schema, objectId)) list.add(objectId);
    MeshChannel userAttributes;
    if (readUserAttributes(this, schema, b.homogeneous, userAttributes)) list.add(userAttributes);
    addCreasesAndCorners(*this, list);
  }

  // The subdivider reads the channels in the order they were added.
  MeshVoxel* mv = list.makeUnsortedVoxel(index);
  if (!mv) return nullptr;
  if (subdivide) subdivideBuiltVoxel(file, this, mv, b.triangleCount);
  mv->sortChannels();
  mv->setAuxParam(file->voxelParam());
  return mv;
}

template int AlembicMesh<AbcGeom::IPolyMeshSchema>::getNumPrimitives();
template int AlembicMesh<AbcGeom::ISubDSchema>::getNumPrimitives();
template ZUtils::Box& AlembicMesh<AbcGeom::IPolyMeshSchema>::getBBox(ZUtils::Box&);
template ZUtils::Box& AlembicMesh<AbcGeom::ISubDSchema>::getBBox(ZUtils::Box&);
template MeshVoxel* AlembicMesh<AbcGeom::IPolyMeshSchema>::buildMeshVoxel(int);
template MeshVoxel* AlembicMesh<AbcGeom::ISubDSchema>::buildMeshVoxel(int);
template bool AlembicMesh<AbcGeom::IPolyMeshSchema>::subdividesWhenBuilt() const;
template bool AlembicMesh<AbcGeom::ISubDSchema>::subdividesWhenBuilt() const;
template bool AlembicMesh<AbcGeom::IPolyMeshSchema>::refinesBuilds(const AlembicMeshFile*);
template bool AlembicMesh<AbcGeom::ISubDSchema>::refinesBuilds(const AlembicMeshFile*);
