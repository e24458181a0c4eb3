// The mesh data function sets, and the arrays mesh data objects own.
#include <cstring>
#include <mutex>
#include <utility>

#include "maya/MFnMesh.h"
#include "maya/MFnMeshData.h"
#include "maya/internal/objects.h"
#include "maya/internal/recorder.h"
#include "maya/internal/status.h"
#include "platform/memory.h"

using zmaya::MeshArray;
using zmaya::MeshDataObj;
using zmaya::MeshPoint;
using zmaya::objAs;
using zmaya::setStatus;

namespace {

// The arrays of the mesh data object freed last, for the next mesh built.
// A node showing frame after frame builds each mesh while the host still
// holds the one before (its shape shows it until the new one arrives), and
// frees that one right after: the arrays of the frame before last then hold
// the next frame, in memory that is present already, where new arrays of a
// large frame would be fresh pages at every frame.
struct SpareArrays {
  std::mutex lock;
  MeshArray<MeshPoint> points;
  MeshArray<int> counts, connects;
};

SpareArrays& spare() {
  // Never destroyed: a mesh held by a static may be freed after it.
  static SpareArrays* arrays = new SpareArrays;
  return *arrays;
}

// Below this the C library serves arrays from memory it already uses.
constexpr size_t kSpareBytes = size_t(64) << 10;

// Whether an array with `room` items suits a mesh of n items: enough, and
// not more than twice what is used.
bool suits(size_t room, size_t n) { return n <= room && room - n <= n; }

// An array for n items: the spare when it suits, else a new one made present.
template <class T>
MeshArray<T> takeArray(MeshArray<T>& spareArray, size_t n) {
  MeshArray<T> a;
  if (n == 0) return a;
  {
    std::lock_guard<std::mutex> hold(spare().lock);
    if (suits(spareArray.room, n)) a = std::move(spareArray);
  }
  if (!a.items) {
    a.items.reset(new T[n]);
    a.room = n;
    zplat::prefaultForWrite(a.items.get(), n * sizeof(T));
  }
  a.size = n;
  return a;
}

// Keeps a large array as the spare in place of the one before; frees the rest.
template <class T>
void giveArray(MeshArray<T>& spareArray, MeshArray<T>&& a) {
  if (a.room * sizeof(T) < kSpareBytes) return;
  MeshArray<T> old;
  {
    std::lock_guard<std::mutex> hold(spare().lock);
    old = std::move(spareArray);
    spareArray = std::move(a);
    spareArray.size = 0;
  }
}

MeshDataObj* meshOf(const MObject& o) { return objAs<MeshDataObj>(o, MFn::kMeshData); }

}  // namespace

namespace zmaya {

MeshDataObj::~MeshDataObj() {
  giveArray(spare().points, std::move(points));
  giveArray(spare().counts, std::move(counts));
  giveArray(spare().connects, std::move(connects));
}

}  // namespace zmaya

// ---- MFnMeshData ----

MFnMeshData::MFnMeshData(const MObject& o, MStatus* s) { setStatus(s, setObject(o)); }

MObject MFnMeshData::create(MStatus* status) {
  fObject = MObject(new MeshDataObj);
  setStatus(status, MStatus::kSuccess);
  return fObject;
}

// ---- MFnMesh ----

MFnMesh::MFnMesh(const MObject& o, MStatus* s) { setStatus(s, setObject(o)); }

MObject MFnMesh::create(int numVertices, int numPolygons, const MPointArray& vertexArray,
                        const MIntArray& polygonCounts, const MIntArray& polygonConnects, MObject parentOrOwner,
                        MStatus* status) {
  return createFrom(numVertices, numPolygons, vertexArray, polygonCounts, polygonConnects, parentOrOwner, status);
}

MObject MFnMesh::create(int numVertices, int numPolygons, const MFloatPointArray& vertexArray,
                        const MIntArray& polygonCounts, const MIntArray& polygonConnects, MObject parentOrOwner,
                        MStatus* status) {
  return createFrom(numVertices, numPolygons, vertexArray, polygonCounts, polygonConnects, parentOrOwner, status);
}

template <class Points>
MObject MFnMesh::createFrom(int numVertices, int numPolygons, const Points& vertexArray, const MIntArray& polygonCounts,
                            const MIntArray& polygonConnects, MObject parentOrOwner, MStatus* status) {
  auto fail = [&](MStatus::MStatusCode c) {
    setStatus(status, c);
    return MObject();
  };
  if (zmaya::takeFault(zmaya::Fault::MeshCreate)) return fail(MStatus::kFailure);
  if (numVertices < 0 || numPolygons < 0) return fail(MStatus::kInvalidParameter);
  if (vertexArray.length() != static_cast<unsigned>(numVertices)) return fail(MStatus::kInvalidParameter);
  if (polygonCounts.length() != static_cast<unsigned>(numPolygons)) return fail(MStatus::kInvalidParameter);
  MObject target = parentOrOwner;
  if (target.isNull()) target = MObject(new MeshDataObj);
  MeshDataObj* mesh = meshOf(target);
  if (!mesh) return fail(MStatus::kInvalidParameter);

  // The arrays are copied and checked in one pass each; the mesh takes the
  // copies only when all of them hold.
  SpareArrays& s = spare();
  MeshArray<int> counts = takeArray(s.counts, polygonCounts.length());
  long long corners = 0;
  bool fewCorners = false;
  const int* countFrom = polygonCounts.fData.data();
  int* countTo = counts.items.get();
  for (size_t i = 0; i < counts.size; ++i) {
    const int c = countFrom[i];
    countTo[i] = c;
    fewCorners |= c < 3;
    corners += c;
  }
  if (fewCorners || corners != static_cast<long long>(polygonConnects.length())) {
    giveArray(s.counts, std::move(counts));
    return fail(MStatus::kInvalidParameter);
  }
  MeshArray<int> connects = takeArray(s.connects, polygonConnects.length());
  bool outside = false;
  const int* connectFrom = polygonConnects.fData.data();
  int* connectTo = connects.items.get();
  for (size_t i = 0; i < connects.size; ++i) {
    const int v = connectFrom[i];
    connectTo[i] = v;
    outside |= static_cast<unsigned>(v) >= static_cast<unsigned>(numVertices);
  }
  if (outside) {
    giveArray(s.counts, std::move(counts));
    giveArray(s.connects, std::move(connects));
    return fail(MStatus::kInvalidParameter);
  }
  // Maya keeps a mesh's points in single precision.
  MeshArray<MeshPoint> points = takeArray(s.points, vertexArray.length());
  const auto* pointFrom = vertexArray.fData.data();
  MeshPoint* pointTo = points.items.get();
  for (size_t i = 0; i < points.size; ++i)
    pointTo[i] = MeshPoint{static_cast<float>(pointFrom[i].x), static_cast<float>(pointFrom[i].y),
                           static_cast<float>(pointFrom[i].z)};
  std::swap(mesh->points, points);
  std::swap(mesh->counts, counts);
  std::swap(mesh->connects, connects);
  // What the mesh held before is free for the next mesh.
  giveArray(s.points, std::move(points));
  giveArray(s.counts, std::move(counts));
  giveArray(s.connects, std::move(connects));
  fObject = target;
  setStatus(status, MStatus::kSuccess);
  return target;
}

int MFnMesh::numVertices(MStatus* s) const {
  MeshDataObj* m = meshOf(fObject);
  setStatus(s, m ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return m ? static_cast<int>(m->points.size) : 0;
}

int MFnMesh::numPolygons(MStatus* s) const {
  MeshDataObj* m = meshOf(fObject);
  setStatus(s, m ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return m ? static_cast<int>(m->counts.size) : 0;
}

int MFnMesh::numFaceVertices(MStatus* s) const {
  MeshDataObj* m = meshOf(fObject);
  setStatus(s, m ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return m ? static_cast<int>(m->connects.size) : 0;
}

namespace {

MPoint widened(const MeshPoint& p) { return MPoint(p.x, p.y, p.z); }

}  // namespace

// The getters fill the caller's arrays in the room they have.
MStatus MFnMesh::getPoints(MPointArray& points, MSpace) const {
  MeshDataObj* m = meshOf(fObject);
  if (!m) return MStatus::kInvalidParameter;
  points.fData.clear();
  points.fData.reserve(m->points.size);
  for (size_t i = 0; i < m->points.size; ++i) points.fData.push_back(widened(m->points.items[i]));
  return MStatus::kSuccess;
}

MStatus MFnMesh::getPoint(int index, MPoint& point, MSpace) const {
  MeshDataObj* m = meshOf(fObject);
  if (!m || index < 0 || static_cast<size_t>(index) >= m->points.size) return MStatus::kInvalidParameter;
  point = widened(m->points.items[index]);
  return MStatus::kSuccess;
}

const float* MFnMesh::getRawPoints(MStatus* s) const {
  static_assert(sizeof(MeshPoint) == 3 * sizeof(float), "a mesh's points are packed x, y, z floats");
  MeshDataObj* m = meshOf(fObject);
  setStatus(s, m ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return m && m->points.size ? &m->points.items[0].x : nullptr;
}

int MFnMesh::polygonVertexCount(int polygon, MStatus* s) const {
  MeshDataObj* m = meshOf(fObject);
  if (!m || polygon < 0 || static_cast<size_t>(polygon) >= m->counts.size) {
    setStatus(s, MStatus::kInvalidParameter);
    return 0;
  }
  setStatus(s, MStatus::kSuccess);
  return m->counts.items[polygon];
}

MStatus MFnMesh::getPolygonVertices(int polygon, MIntArray& vertices) const {
  MeshDataObj* m = meshOf(fObject);
  if (!m || polygon < 0 || static_cast<size_t>(polygon) >= m->counts.size) return MStatus::kInvalidParameter;
  size_t start = 0;
  for (int i = 0; i < polygon; ++i) start += m->counts.items[i];
  const int* first = m->connects.items.get() + start;
  vertices.fData.assign(first, first + m->counts.items[polygon]);
  return MStatus::kSuccess;
}

MStatus MFnMesh::getVertices(MIntArray& counts, MIntArray& connects) const {
  MeshDataObj* m = meshOf(fObject);
  if (!m) return MStatus::kInvalidParameter;
  const int* c = m->counts.items.get();
  const int* v = m->connects.items.get();
  counts.fData.assign(c, c + m->counts.size);
  connects.fData.assign(v, v + m->connects.size);
  return MStatus::kSuccess;
}
