// The steps every build shares, whatever it builds: the channel list and
// its channels, fan triangulation and winding, the leading transform and
// sharing channels, and the face information of a mesh's triangles.

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/file/build_storage.h"
#include "alembicmesh/file/call_account.h"
#include "alembicmesh/readers/alembic_mesh_build.h"
#include "meshfile/mesh_voxel.h"

using zabc::Abc::ISampleSelector;
namespace AbcGeom = zabc::AbcGeom;

// Channels still listed are freed here; makeUnsortedVoxel empties the list once a voxel takes
// them.
ChannelList::~ChannelList() {
  for (int i = 0; i < channels.count; ++i) channels[i].freeMem();
}

// makeUnsortedVoxel, then sortChannels on success.
MeshVoxel* ChannelList::makeVoxel(int index) {
  MeshVoxel* mv = makeUnsortedVoxel(index);
  if (mv) mv->sortChannels();
  return mv;
}

MeshVoxel* ChannelList::makeUnsortedVoxel(int index) {
  const int n = channels.count;
  // An empty list needs no array; the voxel is made with none.
  MeshChannel* array = n ? new (std::nothrow) MeshChannel[n]() : nullptr;
  MeshVoxel* mv = (array || n == 0) ? new (std::nothrow) MeshVoxel : nullptr;
  if (!mv) {
    delete[] array;
    return nullptr;  // the destructor frees the records' data
  }
  for (int i = 0; i < n; ++i) array[i] = channels[i];
  // Setting count to zero hands the records to the voxel, so the destructor above does not free
  // their data.
  channels.count = 0;  // handed over
  mv->index = index;
  mv->setChannels(array, n);
  return mv;
}

// Triangles of the fans over faces: c - 2 for each face of three or more corners, so counts
// {4,3,2,5} give 2+1+0+3 = 6.
int64_t countTriangles(const int32_t* counts, int64_t numFaces) {
  int64_t t = 0;
  for (int64_t f = 0; f < numFaces; ++f)
    if (counts[f] >= 3) t += counts[f] - 2;
  return t;
}

// Fans each face from its last corner, walking back; returns the number of triangles written.
int64_t triangulateInto(const int32_t* indices, const int32_t* counts, int64_t numFaces, TriangleIndices* out) {
  TriangleIndices* t = out;
  int64_t s = 0;
  for (int64_t f = 0; f < numFaces; ++f) {
    const int32_t c = counts[f];
    s += c;
    if (c < 3) continue;
    // s is now one past this face's corners: a face of 4 starting at 0 has last = 3, and k runs 2
    // then 1, giving (i3,i2,i1) and (i3,i1,i0).
    const int64_t last = s - 1;
    if (indices) {
      const int32_t apex = indices[last];
      for (int64_t k = last - 1; k >= s - c + 1; --k, ++t) {
        t->v[0] = apex;
        t->v[1] = indices[k];
        t->v[2] = indices[k - 1];
      }
    } else {
      // Without an index list the vertices are the corners themselves, so the corner position is
      // the index.
      for (int64_t k = last - 1; k >= s - c + 1; --k, ++t) {
        t->v[0] = static_cast<int32_t>(last);
        t->v[1] = static_cast<int32_t>(k);
        t->v[2] = static_cast<int32_t>(k - 1);
      }
    }
  }
  return t - out;
}

// A channel of b.triangleCount records of three int32 each, filled by triangulateInto from
// b.counts.
bool triangulateFaces(const MeshBuild& b, const int32_t* indices, uint16_t id, MeshChannel& out) {
  if (!makeChannel(out, 12, b.triangleCount, id, 0, MCF_INDEX_LIST)) return false;
  triangulateInto(indices, b.counts, b.numFaces, static_cast<TriangleIndices*>(out.data));
  return true;
}

void flipWinding(const AlembicMeshFile* file, MeshChannel& channel) {
  // When the file's flags have the 4 bit set, swaps the first and third index of every triangle:
  // (a,b,c) becomes (c,b,a).
  if (!(file->flags() & 4) || !channel.data) return;
  TriangleIndices* t = static_cast<TriangleIndices*>(channel.data);
  for (uint32_t i = 0; i < channel.count; ++i) {
    const int32_t a = t[i].v[0];
    t[i].v[0] = t[i].v[2];
    t[i].v[2] = a;
  }
}

bool makeChannel(MeshChannel& c, uint32_t size, uint64_t n, uint16_t id, uint16_t dependent, uint32_t flags) {
  // Rejects sizes past the uint32 range: with 12-byte records, n may be at most 357913941.
  if (n > UINT32_MAX / (size ? size : 1)) return false;
  const uint64_t bytes = static_cast<uint64_t>(size) * n;
  // Builds the files' calls make fill what the storage of freed builds kept.
  if (CallAccount::current() && bytes >= ArrayPool::kMinBytes) {
    c.init(size, static_cast<uint32_t>(n), id, dependent, flags, 0);
    c.data = BuildStorage::shared().take(bytes);
    if (!c.data) {
      // On failure count is zero, so the channel claims no records.
      c.count = 0;
      return false;
    }
    c.flags |= MCF_OWNS_DATA;
    return true;
  }
  if (!c.init(size, static_cast<uint32_t>(n), id, dependent, flags, 1)) return false;
  // A channel of zero records succeeds even with no data.
  return n == 0 || c.data != nullptr;
}

bool writeTransformChannel(const AlembicVoxel* voxel, MeshChannel& out) {
  const AlembicMeshFile* file = voxel->owner;
  const float d = 1.0f / file->getFps();
  // Two 64-byte records: the transform at the current time and at one frame later.
  if (!makeChannel(out, 64, 2, MCH_TRANSFORMS, 0, MCF_SINGLE_RECORD)) return false;
  unsigned char* bytes = static_cast<unsigned char*>(out.data);
  std::memset(bytes, 0, 128);
  for (int k = 0; k < 2; ++k) {
    ZUtils::TraceTransform t;
    getVoxelTransform(voxel, t, file->getCurrentTime() + static_cast<double>(static_cast<float>(k) * d));
    // Member by member: the record's padding stays zero instead of carrying
    // whatever the stack held.
    std::memcpy(bytes + 64 * k, &t.m, sizeof t.m);
    std::memcpy(bytes + 64 * k + offsetof(ZUtils::TraceTransform, offset), &t.offset, sizeof t.offset);
  }
  return true;
}

bool writeSharedSourceChannel(const AlembicVoxel* voxel, MeshChannel& out) {
  if (!makeChannel(out, 4, 1, MCH_SHARED_FROM, 0, MCF_SINGLE_RECORD)) return false;
  *static_cast<int32_t*>(out.data) = voxel->sharedSource;
  return true;
}

// Returns true when the build goes no further: either a channel could not be made (shared stays
// null) or the voxel shares geometry, and *shared is a voxel holding only its transforms and
// source. False means carry on, with sharers added if any.
bool writeLeadingChannels(const AlembicVoxel* voxel, ChannelList& list, int index, MeshVoxel** shared) {
  *shared = nullptr;
  MeshChannel c;
  if (!writeTransformChannel(voxel, c)) return true;
  list.add(c);
  if (voxel->sharedSource != -1) {
    if (!writeSharedSourceChannel(voxel, c)) return true;
    list.add(c);
    *shared = list.makeVoxel(index);
    if (*shared) (*shared)->setAuxParam(voxel->owner->voxelParam());
    return true;
  }
  if (voxel->sharers.count > 0 && writeSharersChannel(voxel, c)) list.add(c);
  return false;
}

namespace {

// A copy of channel c that owns its data.
bool ownCopy(const MeshChannel& c, MeshChannel& out) {
  if (!makeChannel(out, c.elementSize, c.count, c.id, c.dependentId, c.flags & ~static_cast<uint32_t>(MCF_OWNS_DATA)))
    return false;
  if (c.data && c.dataSize()) std::memcpy(out.data, c.data, static_cast<size_t>(c.dataSize()));
  return true;
}

// A copy of an int channel with every value v.
bool filledCopy(const MeshChannel& c, int32_t v, MeshChannel& out) {
  if (c.elementSize != 4 || !ownCopy(c, out)) return false;
  int32_t* p = static_cast<int32_t*>(out.data);
  for (uint32_t i = 0; i < out.count; ++i) p[i] = v;
  return true;
}

}  // namespace

// Builds this voxel from the first voxel of its object: its own transforms, sharers and ids, and
// the rest of the first build's channels. Null when previewing, when either voxel shares geometry,
// or when no build can be borrowed.
MeshVoxel* borrowFirstBuild(AlembicVoxel* voxel, int index, const zabc::AbcGeom::IMeshSchemaCommon* meshSchema) {
  AlembicMeshFile* file = voxel->owner;
  if (file->isBuildingPreview() || voxel->sharedSource != -1) return nullptr;
  AlembicVoxel* first = file->voxelAt(voxel->firstOfObject);
  if (!first || first == voxel || first->sharedSource != -1) return nullptr;
  MeshVoxel* theirs = file->getBuildToBorrow(voxel->firstOfObject);
  if (!theirs) return nullptr;
  ChannelList list;
  MeshChannel c;
  bool ok = writeTransformChannel(voxel, c);
  if (ok) list.add(c);
  if (ok && voxel->sharers.count > 0) {
    ok = writeSharersChannel(voxel, c);
    if (ok) list.add(c);
  }
  // Unsigned subtraction wraps and the later addition wraps back: bases 3 and 5 give 0xFFFFFFFE,
  // and material 7 becomes 5.
  const uint32_t materialShift =
      static_cast<uint32_t>(voxel->materialBase) - static_cast<uint32_t>(first->materialBase);
  for (int i = 0; ok && i < theirs->numChannels; ++i) {
    const MeshChannel& t = theirs->channels[i];
    MeshChannel own;
    switch (t.id) {
      // This voxel's own transforms and sharers were written above; the first's are dropped.
      case MCH_TRANSFORMS:
      case MCH_SHARED_FROM:
      case MCH_SHARED_BY: continue;
      case MCH_OBJECT_ID: ok = meshSchema ? writeObjectIdChannel(voxel, *meshSchema, own) : ownCopy(t, own); break;
      case MCH_HAIR_OBJECT:
      case MCH_PARTICLE_OBJECT: ok = filledCopy(t, voxel->objectNumber, own); break;
      case MCH_HAIR_MATERIAL_BASE:
      case MCH_PARTICLE_MATERIAL_BASE: ok = filledCopy(t, voxel->materialBase, own); break;
      case MCH_FACE_INFO:
        // Unshifted face information is used as is, without owning its data.
        if (!first->materialsFromBase() || materialShift == 0 || t.elementSize != sizeof(FaceInfo)) {
          own = t;
          own.flags &= ~static_cast<uint32_t>(MCF_OWNS_DATA);
          break;
        }
        ok = ownCopy(t, own);
        if (ok) {
          FaceInfo* info = static_cast<FaceInfo*>(own.data);
          for (uint32_t k = 0; k < own.count; ++k) info[k].materialId += materialShift;
        }
        break;
      default:
        // Other channels point at the first voxel's data without owning it, so that build must
        // outlive this one; borrowedBuild keeps it.
        own = t;
        own.flags &= ~static_cast<uint32_t>(MCF_OWNS_DATA);
        break;
    }
    if (ok) list.add(own);
  }
  MeshVoxel* mv = ok ? list.makeVoxel(index) : nullptr;
  if (!mv) {
    // On failure the borrowed build is given back.
    file->returnBorrowedBuild(voxel->firstOfObject, theirs);
    return nullptr;
  }
  mv->setAuxParam(file->voxelParam());
  voxel->vertexCount = first->vertexCount;
  voxel->borrowedBuild = theirs;
  return mv;
}

bool writeSharersChannel(const AlembicVoxel* voxel, MeshChannel& out) {
  const int n = voxel->sharers.count;
  if (n < 1 || !makeChannel(out, 4, static_cast<uint64_t>(n), MCH_SHARED_BY, 0, MCF_SINGLE_RECORD)) return false;
  std::memcpy(out.data, voxel->sharers.data, static_cast<size_t>(n) * sizeof(int));
  return true;
}

// One record per triangle: its edge bits and material, from stored material ids, the voxel's
// material base or face sets.
bool readFaceInfo(MeshBuild& b, MeshChannel& out) {
  if (!makeChannel(out, 12, b.triangleCount, MCH_FACE_INFO, 0, MCF_FACE_INFO)) return false;
  FaceInfo* info = static_cast<FaceInfo*>(out.data);
  const AlembicVoxel* voxel = b.voxel;
  const zabc::Abc::ICompoundProperty& geom = *b.schema;

  zabc::Abc::Int32ArraySamplePtr materialIds;
  const zabc::AbcA::PropertyHeader* h = geom.getPropertyHeader(".materialids");
  if (h && zabc::Abc::IInt32ArrayProperty::matches(*h)) {
    const zabc::Abc::IInt32ArrayProperty p(geom, ".materialids");
    if (p.valid()) p.get(materialIds, ISampleSelector(b.floorIndex));
    // Ids whose count is not the face count are dropped, and the material base is used instead.
    if (materialIds && static_cast<int64_t>(materialIds->size()) != b.numFaces) materialIds.reset();
  }
  b.storedMaterialIds = materialIds != nullptr;

  uint32_t t = 0;
  for (int64_t f = 0; f < b.numFaces; ++f) {
    const int32_t c = b.counts[f];
    if (c < 3) continue;
    const uint32_t material = materialIds ? static_cast<uint32_t>((*materialIds)[static_cast<size_t>(f)])
                                          : static_cast<uint32_t>(voxel->materialBase);
    // Every triangle gets bit 2; the first of a face adds 1 and the last adds 4, so a quad gives 3
    // then 6 and a triangle alone gives 7.
    for (int32_t j = 0; j <= c - 3; ++j, ++t) {
      uint32_t bits = 2;
      if (j == 0) bits |= 1;
      if (j == c - 3) bits |= 4;
      info[t].reserved = 0;
      info[t].edgeVisibility = bits;
      info[t].materialId = material;
    }
  }

  const AlembicMeshFile* file = b.file;
  AlembicVoxel* v = b.voxel;
  // Face sets set materials only when no ids were stored, face sets are used and the voxel has
  // some.
  if (materialIds || !file->useFaceSets() || v->getNumFaceSets() < 1) return true;
  // First triangle of every face.
  std::vector<uint32_t> first(static_cast<size_t>(b.numFaces) + 1);
  uint32_t run = 0;
  for (int64_t f = 0; f < b.numFaces; ++f) {
    first[static_cast<size_t>(f)] = run;
    if (b.counts[f] >= 3) run += static_cast<uint32_t>(b.counts[f] - 2);
  }
  first[static_cast<size_t>(b.numFaces)] = run;
  const int sets = v->getNumFaceSets();
  for (int s = 0; s < sets; ++s) {
    const ZUtils::CharString name = v->getFaceSetName(s);
    if (name.empty()) continue;
    const AbcGeom::IFaceSet fs = b.schema->getFaceSet(name.ptr());
    if (!fs.valid()) continue;
    AbcGeom::IFaceSetSchema::Sample sample;
    fs.getSchema().get(sample, ISampleSelector(b.floorIndex));
    const zabc::Abc::Int32ArraySamplePtr& faces = sample.getFaces();
    if (!faces || faces->size() == 0) continue;
    // Set s gives material base + s; a face in several sets keeps the last one.
    const uint32_t material = static_cast<uint32_t>(voxel->materialBase + s);
    const size_t nf = faces->size();
    for (size_t k = 0; k < nf; ++k) {
      const int32_t face = (*faces)[k];
      // Entries naming no face of this sample are passed over.
      if (face < 0 || face >= b.numFaces) continue;
      for (uint32_t tt = first[static_cast<size_t>(face)]; tt < first[static_cast<size_t>(face) + 1]; ++tt) {
        info[tt].materialId = material;
      }
    }
  }
  return true;
}
