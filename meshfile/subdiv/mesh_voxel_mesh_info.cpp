#include "meshfile/subdiv/mesh_voxel_mesh_info.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/debug_printf.h"
#include "meshfile/subdiv/adoptable_array.h"
#include "meshfile/subdiv/mesh_info_subdivider.h"
#include "meshfile/subdiv/polygons_from_triangles.h"

namespace {

// Element sizes the view relies on; the voxel's own validation drops
// channels that differ, but a view must never read past a channel.
bool hasElementSize(const MeshChannel* c, uint32_t size) { return c && c->data && c->elementSize == size; }

bool countFits(uint32_t count, int perElement) { return count <= static_cast<uint32_t>(INT_MAX / perElement); }

}  // namespace

MeshVoxelMapChannel::MeshVoxelMapChannel(int index, int shares, const MeshChannel& vertexChannel,
                                         const MeshChannel& faceChannel)
    : mapVertices(static_cast<ZUtils::Vector*>(vertexChannel.data), static_cast<int>(vertexChannel.count)),
      mapFaces(static_cast<int*>(faceChannel.data), static_cast<int>(faceChannel.count * 3)),
      channelIndex(static_cast<uint32_t>(index)),
      sharesGeometryFaces(shares ? 1u : 0u) {}

MeshVoxelMeshInfo::MeshVoxelMeshInfo() : mapChannels_(100) {}

MeshVoxelMeshInfo::~MeshVoxelMeshInfo() = default;

// Channels 0 and 1 make the mesh. Channel 6 gives material ids and edge
// visibility only when it has one record per triangle (else every material
// is 0 and every edge visible); velocities count only with one per vertex;
// a map channel whose triangle channel is missing is left out; a map channel
// that shares the velocities' data becomes the velocity map channel.
void MeshVoxelMeshInfo::initFromVoxel(const MeshVoxel& voxel) {
  const MeshChannel* v = voxel.getChannel(MCH_VERTICES);
  const MeshChannel* f = voxel.getChannel(MCH_FACES);
  if (!hasElementSize(v, 12) || !hasElementSize(f, 12)) return;
  if (!countFits(v->count, 1) || !countFits(f->count, 3)) return;
  vertices_ = RefArray<ZUtils::Vector>(static_cast<ZUtils::Vector*>(v->data), static_cast<int>(v->count));
  faces_ = RefArray<int>(static_cast<int*>(f->data), static_cast<int>(f->count * 3));

  const int numTriangles = static_cast<int>(f->count);
  materialIds_.allocate(numTriangles);
  edgeVisibility_.allocate(numTriangles / 10 + 1);
  std::memset(edgeVisibility_.data, 0, sizeof(int) * static_cast<size_t>(edgeVisibility_.count));
  const MeshChannel* info = voxel.getChannel(MCH_FACE_INFO);
  if (hasElementSize(info, 12) && info->count == f->count) {
    const FaceInfo* records = static_cast<const FaceInfo*>(info->data);
    for (int i = 0; i < numTriangles; ++i) {
      materialIds_[i] = static_cast<int>(records[i].materialId);
      edgeVisibility_[i / 10] |= static_cast<int>((records[i].edgeVisibility & 7u) << ((i % 10) * 3));
    }
  } else {
    for (int i = 0; i < numTriangles; ++i) {
      materialIds_[i] = 0;
      edgeVisibility_[i / 10] |= 7 << ((i % 10) * 3);
    }
  }

  const MeshChannel* ce = voxel.getChannel(MCH_CREASE_EDGES);
  const MeshChannel* cs = voxel.getChannel(MCH_CREASE_SHARPNESS);
  if (hasElementSize(ce, 4) && hasElementSize(cs, 4) && countFits(ce->count, 1) && countFits(cs->count, 1)) {
    creaseEdges_ = RefArray<int>(static_cast<int*>(ce->data), static_cast<int>(ce->count));
    creaseValues_ = RefArray<float>(static_cast<float*>(cs->data), static_cast<int>(cs->count));
  }
  const MeshChannel* ci = voxel.getChannel(MCH_CORNER_VERTICES);
  const MeshChannel* cv = voxel.getChannel(MCH_CORNER_SHARPNESS);
  if (hasElementSize(ci, 4) && hasElementSize(cv, 4) && countFits(ci->count, 1) && countFits(cv->count, 1)) {
    cornerIndices_ = RefArray<int>(static_cast<int*>(ci->data), static_cast<int>(ci->count));
    cornerSharpness_ = RefArray<float>(static_cast<float*>(cv->data), static_cast<int>(cv->count));
  }

  const MeshChannel* vel = voxel.getChannel(MCH_VELOCITIES);
  const bool velocitiesUsable = hasElementSize(vel, 12) && vel->count == v->count;
  if (velocitiesUsable)
    velocities_ = RefArray<ZUtils::Vector>(static_cast<ZUtils::Vector*>(vel->data), static_cast<int>(vel->count));

  for (int i = 0; i < voxel.numChannels; ++i) {
    const MeshChannel& c = voxel.channels[i];
    if (c.id < MCH_MAP_VERTICES || c.id >= MCH_MAP_VERTICES + kMaxMapChannels) continue;
    const int k = c.id - MCH_MAP_VERTICES;
    if (velocitiesUsable && c.data == vel->data && c.dependentId == MCH_FACES && c.count == vel->count) {
      velocityMapChannel_ = k;
      continue;
    }
    const MeshChannel* mf = voxel.getChannel(c.dependentId);
    if (!hasElementSize(&c, 12) || !hasElementSize(mf, 12)) continue;
    if (!countFits(c.count, 1) || !countFits(mf->count, 3)) continue;
    if (mf->id != MCH_FACES && (mf->id < MCH_MAP_FACES || mf->id >= MCH_MAP_FACES + kMaxMapChannels)) continue;
    MeshVoxelMapChannel(k, mf->id == MCH_FACES, c, *mf).appendTo(mapChannels_);
  }

  const MeshChannel* starts = voxel.getChannel(MCH_POLYGON_STARTS);
  if (hasElementSize(starts, 4) && countFits(starts->count, 1))
    polygonStarts_ = RefArray<int>(static_cast<int*>(starts->data), static_cast<int>(starts->count));

  polygons_ = buildPolygonsFromTriangles(*this);
}

namespace {

ZUtils::Vector cross(const ZUtils::Vector& u, const ZUtils::Vector& w) {
  return ZUtils::Vector(u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x);
}

}  // namespace

void MeshVoxelMeshInfo::computeNormals() {
  const int nv = getNumVertices(), nt = getNumFaces();
  normals_.release();
  allocateAdoptable(normals_, nv);
  ZUtils::Vector* const out = normals_.data;
  for (int i = 0; i < nv; ++i) out[i] = ZUtils::Vector(0.0f, 0.0f, 0.0f);
  const ZUtils::Vector* p = getVertices();
  const int* t = getFaces();
  const unsigned limit = static_cast<unsigned>(nv);
  auto inRange = [limit](int v) { return static_cast<unsigned>(v) < limit; };
  for (int i = 0; i < nt; ++i) {
    const int a = t[3 * i], b = t[3 * i + 1], c = t[3 * i + 2];
    if (!inRange(a) || !inRange(b) || !inRange(c)) continue;
    const ZUtils::Vector u = p[b] - p[a], w = p[c] - p[a];
    const ZUtils::Vector n = cross(u, w);
    // A quad split as (a, b, c), (a, c, d), the refined meshes' layout:
    // both triangles at once, every vertex still adding its normals in
    // triangle order, with a and c read and written once.
    if (i + 1 < nt && t[3 * i + 3] == a && t[3 * i + 4] == c) {
      const int d = t[3 * i + 5];
      if (inRange(d) && a != b && a != c && a != d && b != c && b != d && c != d) {
        const ZUtils::Vector m = cross(w, p[d] - p[a]);
        out[a] = out[a] + n + m;
        out[b] = out[b] + n;
        out[c] = out[c] + n + m;
        out[d] = out[d] + m;
        ++i;
        continue;
      }
    }
    out[a] = out[a] + n;
    out[b] = out[b] + n;
    out[c] = out[c] + n;
  }
  // A vertex no triangle touches, or whose triangles cancel, keeps a zero
  // normal rather than a NaN one.
  for (int i = 0; i < nv; ++i) {
    ZUtils::Vector& n = out[i];
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length > 0.0f && std::isfinite(length)) n = n * (1.0f / length);
  }
}

int MeshVoxelMeshInfo::getEdgeVisibility(int triangle, int edge) const {
  if (!edgeVisibility_.data) return 1;
  return (edgeVisibility_[triangle / 10] >> ((triangle % 10) * 3)) & (1 << edge);
}

void MeshVoxelMeshInfo::freeMapChannels() {
  mapChannels_.freeMem();
  velocityMapChannel_ = -1;
}

namespace {

// The channels being built for a write-back. Until they are handed over it
// frees the channels it made, never the records it borrowed from the voxel.
class ChannelList {
 public:
  ChannelList() : table_(16) {}
  ~ChannelList() {
    for (int i = 0; i < table_.count && i < owned_; ++i) table_[i].freeMem();
  }
  // A new owned channel of count elements of 12 bytes; null when out of memory.
  MeshChannel* add(uint32_t count, uint16_t id, uint16_t dependentId, uint32_t flags) {
    MeshChannel c;
    if (!c.init(12, count, id, dependentId, flags, 1)) return nullptr;
    return keep(c);
  }
  // A new owned channel of count elements of 12 bytes over data, malloc'd
  // memory the channel takes over; null (data freed) when out of memory.
  MeshChannel* adopt(void* data, uint32_t count, uint16_t id, uint16_t dependentId, uint32_t flags) {
    MeshChannel c;
    c.init(12, count, id, dependentId, flags, 0);
    c.data = data;
    c.flags |= MCF_OWNS_DATA;
    return keep(c);
  }
  // A record the list frees when it is the list's own (made before the
  // first borrowed record).
  void addRecord(const MeshChannel& c, bool own) {
    table_.append(c);
    if (own) owned_ = table_.count;
  }
  int count() const { return table_.count; }
  // The channels as a new[] array the voxel takes over, or null.
  MeshChannel* release() {
    MeshChannel* out = new (std::nothrow) MeshChannel[table_.count > 0 ? table_.count : 1];
    if (!out) return nullptr;
    for (int i = 0; i < table_.count; ++i) out[i] = table_[i];
    table_.count = 0;
    owned_ = 0;
    return out;
  }

 private:
  // Appends an owned channel; frees its memory when the table cannot grow.
  MeshChannel* keep(MeshChannel& c) {
    try {
      table_.append(c);
    } catch (...) {
      c.freeMem();
      throw;
    }
    owned_ = table_.count;
    return &table_[table_.count - 1];
  }

  Table<MeshChannel> table_;
  int owned_ = 0;
};

}  // namespace

namespace {

// A refined table as a channel of n 12-byte elements: taken over when the
// view alone holds it (taken is then its elements), else a copy of from.
template <class T>
MeshChannel* addTable(ChannelList& list, T* taken, const void* from, int n, uint16_t id, uint16_t dependentId,
                      uint32_t flags) {
  if (taken) return list.adopt(taken, n, id, dependentId, flags);
  MeshChannel* c = list.add(n, id, dependentId, flags);
  if (c && n) std::memcpy(c->data, from, 12 * static_cast<size_t>(n));
  return c;
}

// Channel 6: each triangle's edge visibility and material.
bool addFaceInfo(ChannelList& list, const MeshVoxelMeshInfo& view, int nt) {
  MeshChannel* c = list.add(nt, MCH_FACE_INFO, 0, MCF_FACE_INFO);
  if (!c) return false;
  FaceInfo* info = static_cast<FaceInfo*>(c->data);
  const int* materials = view.getFaceMaterialIds();
  const RefArray<int>& edges = view.getEdgeVisibilityTable();
  // Ten triangles per word of the packed table, unpacked a word at a
  // time. Without a table (after a Loop run) every edge is visible.
  for (int first = 0; first < nt; first += 10) {
    const uint32_t word = edges.data ? static_cast<uint32_t>(edges[first / 10]) : 07777777777u;
    const int end = nt - first < 10 ? nt : first + 10;
    for (int i = first; i < end; ++i) {
      info[i].reserved = 0;
      info[i].edgeVisibility = (word >> ((i - first) * 3)) & 7u;
      info[i].materialId = materials ? static_cast<uint32_t>(materials[i]) : 0u;
    }
  }
  return true;
}

// The normals: taken over, copied, or zero when the view has none.
bool addNormals(ChannelList& list, ZUtils::Vector* taken, const ZUtils::Vector* normals, int nv) {
  if (taken) return list.adopt(taken, nv, MCH_NORMALS, MCH_FACES, MCF_PER_VERTEX) != nullptr;
  MeshChannel* c = list.add(nv, MCH_NORMALS, MCH_FACES, MCF_PER_VERTEX);
  if (!c) return false;
  if (nv) {
    if (normals)
      std::memcpy(c->data, normals, 12 * static_cast<size_t>(nv));
    else
      std::memset(c->data, 0, 12 * static_cast<size_t>(nv));
  }
  return true;
}

// The refined map channels that still pair with the geometry's triangles:
// their vertices, and their own triangles unless they share faces'.
bool addMapChannels(ChannelList& list, MeshVoxelMeshInfo& view, const int* faces, int nt) {
  for (int i = 0; i < view.getNumMapChannels(); ++i) {
    MapChannelBase* m = view.getMapChannel(i);
    const int k = m->getChannelIndex();
    if (k < 0 || k >= kMaxMapChannels) continue;
    // A map channel whose triangles no longer pair with the geometry's (it
    // was not refined) is left out.
    if (m->getNumFaces() != nt || m->getNumVertices() < 0) continue;
    const bool shares = static_cast<MeshVoxelMapChannel*>(m)->sharesGeometryFaces &&
                        (nt == 0 || std::memcmp(m->getFaces(), faces, 12 * static_cast<size_t>(nt)) == 0);
    const int mv = m->getNumVertices();
    MeshChannel* c = list.add(mv, static_cast<uint16_t>(MCH_MAP_VERTICES + k),
                              static_cast<uint16_t>(shares ? MCH_FACES : MCH_MAP_FACES + k), MCF_PER_VERTEX);
    if (!c) return false;
    if (mv) std::memcpy(c->data, m->getVertices(), 12 * static_cast<size_t>(mv));
    if (!shares) {
      c = list.add(nt, static_cast<uint16_t>(MCH_MAP_FACES + k), 0, MCF_INDEX_LIST);
      if (!c) return false;
      if (nt) std::memcpy(c->data, m->getFaces(), 12 * static_cast<size_t>(nt));
    }
  }
  return true;
}

// Channel 7, the refined velocities, made before the map channels and listed
// after them, behind the velocity map channel that shares its data. Until it
// is listed it frees its data itself.
class VelocityChannel {
 public:
  ~VelocityChannel() {
    if (owned_) channel_.freeMem();
  }
  // False when out of memory; a view without a velocity per vertex makes none.
  bool make(const MeshVoxelMeshInfo& view, int nv) {
    const RefArray<ZUtils::Vector> velocities = view.getVelocities();
    if (!velocities.data || velocities.count != nv) return true;
    if (!channel_.init(12, nv, MCH_VELOCITIES, MCH_FACES, MCF_PER_VERTEX, 1)) return false;
    owned_ = true;
    if (nv) std::memcpy(channel_.data, velocities.data, 12 * static_cast<size_t>(nv));
    return true;
  }
  // Lists the velocity map channel (when the view has one) and channel 7.
  void addTo(ChannelList& list, int velocityMap, int nv) {
    if (!owned_) return;
    if (velocityMap >= 0) {
      MeshChannel alias;
      alias.init(12, nv, static_cast<uint16_t>(MCH_MAP_VERTICES + velocityMap), MCH_FACES, MCF_PER_VERTEX, 0);
      alias.data = channel_.data;  // not owned: channel 7 frees it
      list.addRecord(alias, true);
    }
    list.addRecord(channel_, true);
    owned_ = false;
  }

 private:
  MeshChannel channel_;
  bool owned_ = false;
};

// Gives the voxel the listed channels, then its old single records (flag 4);
// every other old channel is freed.
bool handOver(ChannelList& list, MeshVoxel& voxel) {
  for (int i = 0; i < voxel.numChannels; ++i)
    if (voxel.channels[i].flags & MCF_SINGLE_RECORD) list.addRecord(voxel.channels[i], false);
  const int n = list.count();
  MeshChannel* array = list.release();
  if (!array) return false;
  const bool wasSorted = voxel.sorted != 0;
  // The single records now live in the new list; the rest is freed.
  for (int i = 0; i < voxel.numChannels; ++i)
    if (voxel.channels[i].flags & MCF_SINGLE_RECORD) voxel.channels[i].data = nullptr;
  voxel.setChannels(array, n);
  if (wasSorted) voxel.sortChannels();
  return true;
}

}  // namespace

bool storeSubdividedVoxel(MeshVoxelMeshInfo& view, MeshVoxel& voxel) {
  const int nv = view.getNumVertices(), nt = view.getNumFaces();
  if (nv < 0 || nt < 0) return false;
  try {
    ChannelList list;
    // The refined tables the view alone holds become the channels as they
    // are; the rest are copied. A failure below frees what was taken with
    // the list, and the view is not used again after one.
    const int* faces = view.getFaces();
    if (!addTable(list, nv ? takeArray(view.vertices_) : nullptr, view.getVertices(), nv, MCH_VERTICES, MCH_FACES,
                  MCF_PER_VERTEX) ||
        !addTable(list, nt ? takeArray(view.faces_) : nullptr, faces, nt, MCH_FACES, 0, MCF_INDEX_LIST) ||
        !addFaceInfo(list, view, nt) ||
        !addNormals(list, nv && view.normals_.count == nv ? takeArray(view.normals_) : nullptr, view.getNormals(), nv))
      return false;
    VelocityChannel velocities;
    if (!velocities.make(view, nv) || !addMapChannels(list, view, faces, nt)) return false;
    velocities.addTo(list, view.getVelocityMapChannel(), nv);
    return handOver(list, voxel);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int subdivideVoxel(MeshVoxel* voxel, const SubdivSettings& settings) {
  if (!voxel) return 0;
  if (!voxel->getChannel(MCH_VERTICES) || !voxel->getChannel(MCH_FACES)) return 0;
  // The subdivider says why it refused or failed; what runs out of memory
  // around it is said here, as the same failure.
  auto outOfMemory = [&] {
    debugPrintf("Subdivision level %u ran out of memory; the mesh is not refined\n", settings.level);
    return 0;
  };
  try {
    MeshVoxelMeshInfo view;
    view.initFromVoxel(*voxel);
    if (view.getNumFaces() == 0) return 0;
    std::unique_ptr<MeshInfoSubdivider> subdivider(createMeshInfoSubdivider());
    if (!subdivider) return outOfMemory();
    SubdivParams params;
    params.mesh = &view;
    params.secondMesh = nullptr;
    params.scheme = settings.scheme;
    params.level = settings.level;
    params.mapBorderMode = settings.mapBorderMode;
    params.pinBoundary = settings.pinBoundary;
    params.name = nullptr;
    params.progress = nullptr;
    params.smoothMapChannels = settings.smoothMapChannels;
    subdivider->init(params);
    if (subdivider->subdivide() != kSubdivRefined) return 0;
    return storeSubdividedVoxel(view, *voxel) ? 1 : outOfMemory();
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  }
}
