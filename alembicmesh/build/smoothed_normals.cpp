#include "alembicmesh/build/smoothed_normals.h"

#include <cmath>
#include <vector>

#include "base/containers/pooled_list.h"

namespace ZUtils {

namespace {

// A walk around one vertex stops gathering once this many triangles wait.
const int kMaxQueuedTriangles = 100;

float largestMagnitude(const Vector& v) {
  const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
  const float m = ax > ay ? ax : ay;
  return m > az ? m : az;
}

// An edge of the mesh: its two vertices in the order of the first triangle
// that has it, the first two triangles that have it, how many have it, and
// whether a walk around either of its vertices may cross it.
struct EdgeRecord {
  int32_t a, b;
  int32_t first, second;
  int32_t count;
  uint8_t smooth;
};

// A Sequence read and written by index. Its blocks are all of one size and
// filled in order, so element i lives in block i / size.
template <class T>
class IndexedSequence {
 public:
  explicit IndexedSequence(int blockSize) : pool_(blockSize), size_(pool_.getBlockSize()) {}
  IndexedSequence(const IndexedSequence&) = delete;
  IndexedSequence& operator=(const IndexedSequence&) = delete;

  T& append() {
    T* slot = pool_.newElement();
    if ((pool_.getCount() - 1) % size_ == 0) blocks_.push_back(slot);
    return *slot;
  }
  T& operator[](int i) { return blocks_[static_cast<size_t>(i / size_)][i % size_]; }
  const T& operator[](int i) const { return blocks_[static_cast<size_t>(i / size_)][i % size_]; }
  Sequence<T>& pool() { return pool_; }

 private:
  Sequence<T> pool_;
  int size_;
  std::vector<T*> blocks_;
};

// The chains of edges met so far, one per smaller vertex: link i holds the
// edge's larger vertex, the next link of the same chain and the edge's index.
class EdgeChains {
 public:
  EdgeChains(int vertexCount, int blockSize)
      : heads_(static_cast<size_t>(vertexCount), -1), larger_(blockSize), next_(blockSize), edge_(blockSize) {}

  // The edge (lo, hi) was met before: its index, else -1.
  int find(int lo, int hi) const {
    for (int l = heads_[static_cast<size_t>(lo)]; l >= 0; l = next_[l]) {
      if (larger_[l] == hi) return edge_[l];
    }
    return -1;
  }
  void add(int lo, int hi, int edge) {
    const int link = count_++;
    larger_.append() = hi;
    next_.append() = heads_[static_cast<size_t>(lo)];
    edge_.append() = edge;
    heads_[static_cast<size_t>(lo)] = link;
  }

 private:
  std::vector<int> heads_;
  IndexedSequence<int> larger_;
  IndexedSequence<int> next_;
  IndexedSequence<int> edge_;
  int count_ = 0;
};

}  // namespace

Vector triangleNormal(const float* a, const float* b, const float* c) {
  const Vector e1(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
  const Vector e2(c[0] - a[0], c[1] - a[1], c[2] - a[2]);
  return Vector(static_cast<float>(static_cast<double>(e1.y) * e2.z - static_cast<double>(e1.z) * e2.y),
                static_cast<float>(static_cast<double>(e1.z) * e2.x - static_cast<double>(e1.x) * e2.z),
                static_cast<float>(static_cast<double>(e1.x) * e2.y - static_cast<double>(e1.y) * e2.x));
}

Vector unitOrUnchanged(const Vector& v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(1e18f * len > largestMagnitude(v))) return v;
  return v * (1.0f / len);
}

namespace {

// The unit normal of every triangle; a degenerate triangle keeps its zero
// normal and so adds nothing.
std::vector<Vector> unitTriangleNormals(SmoothedNormalsMeshInfo& info, int nt) {
  std::vector<Vector> normals(static_cast<size_t>(nt));
  for (int i = 0; i < nt; ++i) {
    const SmoothedNormalsTriple f = info.getFace(i);
    const Vector n = triangleNormal(info.getVertex(f.v[0]), info.getVertex(f.v[1]), info.getVertex(f.v[2]));
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    normals[static_cast<size_t>(i)] = largestMagnitude(n) >= 1e18f * len ? n : Vector(n.x / len, n.y / len, n.z / len);
  }
  return normals;
}

// The edges of the mesh, found through the chain of their smaller vertex,
// each marked smooth when exactly two triangles meet on it within the
// angle; triangleEdges receives every triangle's three edge indices.
void collectEdges(SmoothedNormalsMeshInfo& info, int nt, int nv, const std::vector<Vector>& normals, float cosThreshold,
                  std::vector<EdgeRecord>& edges, std::vector<SmoothedNormalsTriple>& triangleEdges) {
  edges.reserve(static_cast<size_t>(nt) + static_cast<size_t>(nt) / 2 + 16);
  triangleEdges.assign(static_cast<size_t>(nt), SmoothedNormalsTriple());
  // Meshes of fewer than four triangles would get blocks of no link.
  EdgeChains chains(nv, nt / 4 > 1 ? nt / 4 : 1);
  for (int i = 0; i < nt; ++i) {
    const SmoothedNormalsTriple f = info.getFace(i);
    for (int k = 0; k < 3; ++k) {
      const int a = f.v[k], b = f.v[(k + 1) % 3];
      const int lo = a < b ? a : b, hi = a < b ? b : a;
      int e = chains.find(lo, hi);
      if (e >= 0) {
        EdgeRecord& r = edges[static_cast<size_t>(e)];
        ++r.count;
        if (r.count == 2) {
          r.second = i;
          const Vector& n0 = normals[static_cast<size_t>(r.first)];
          const Vector& n1 = normals[static_cast<size_t>(i)];
          const double dot =
              static_cast<double>(n0.x) * n1.x + static_cast<double>(n0.y) * n1.y + static_cast<double>(n0.z) * n1.z;
          // A triangle that repeats a vertex has one edge twice and a zero
          // normal: from 90 degrees on it is its own smooth neighbour, and
          // the queue limit ends the walks that keep coming back to it.
          r.smooth = static_cast<double>(cosThreshold) <= dot ? 1 : 0;
        } else {
          r.smooth = 0;  // three or more triangles on one edge: always a crease
        }
      } else {
        e = static_cast<int>(edges.size());
        edges.push_back(EdgeRecord{a, b, i, -1, 1, 0});
        chains.add(lo, hi, e);
      }
      triangleEdges[static_cast<size_t>(i)].v[k] = e;
    }
  }
}

// The walks around the vertices: every corner not yet reached starts a new
// normal, which gathers the triangles reached across smooth edges at its
// vertex, and those triangles' corners at the vertex take it too.
void gatherCornerNormals(SmoothedNormalsMeshInfo& info, int nt, const std::vector<Vector>& normals,
                         const std::vector<EdgeRecord>& edges, const std::vector<SmoothedNormalsTriple>& triangleEdges,
                         Sequence<Vector>& normalPool, IndexedSequence<SmoothedNormalsTriple>& corners) {
  for (int i = 0; i < nt; ++i) {
    SmoothedNormalsTriple& c = corners.append();
    c.v[0] = c.v[1] = c.v[2] = -1;
  }
  // One flag per (edge, which of its vertices, which side).
  std::vector<uint8_t> visited(edges.size() * 4, 0);
  PooledList queue;

  for (int i = 0; i < nt; ++i) {
    const SmoothedNormalsTriple fi = info.getFace(i);
    for (int k = 0; k < 3; ++k) {
      if (corners[i].v[k] >= 0) continue;
      const int v = fi.v[k];
      const int m = normalPool.getCount();
      Vector* normal = normalPool.newElement();
      *normal = normals[static_cast<size_t>(i)];
      corners[i].v[k] = m;

      // Queues the triangles across g's smooth edges at v, each edge
      // crossed at most once in either direction at this vertex.
      const auto offer = [&](int g) {
        for (int s = 0; s < 3; ++s) {
          const int e = triangleEdges[static_cast<size_t>(g)].v[s];
          const EdgeRecord& r = edges[static_cast<size_t>(e)];
          if (r.a != v && r.b != v) continue;
          if (r.count < 2 || !r.smooth) continue;
          const int side = g == r.first ? 1 : 0;
          const int end = v == (r.a > r.b ? r.a : r.b) ? 1 : 0;
          uint8_t* flags = &visited[static_cast<size_t>(e) * 4 + static_cast<size_t>(end) * 2];
          if (!flags[side]) {
            queue.append(side ? r.second : r.first);
            flags[1 - side] = 1;
          }
        }
      };

      offer(i);
      int f = 0;
      while (queue.popFront(&f)) {
        if (queue.getCount() > kMaxQueuedTriangles) {
          queue.clear();
          break;
        }
        *normal = *normal + normals[static_cast<size_t>(f)];
        SmoothedNormalsTriple& fc = corners[f];
        const SmoothedNormalsTriple fv = info.getFace(f);
        for (int kk = 0; kk < 3; ++kk) {
          if (fv.v[kk] == v && fc.v[kk] < 0) {
            fc.v[kk] = m;
            break;
          }
        }
        offer(f);
      }
    }
  }
}

}  // namespace

void computeSmoothedNormals(SmoothedNormalsMeshCreator& creator, SmoothedNormalsMeshInfo& info) {
  const int nt = info.triangleCount > 0 ? info.triangleCount : 0;
  const int nv = info.vertexCount > 0 ? info.vertexCount : 0;
  const float cosThreshold = std::cos(info.smoothingAngle * 3.1415927f / 180.0f);

  const std::vector<Vector> normals = unitTriangleNormals(info, nt);
  std::vector<EdgeRecord> edges;
  std::vector<SmoothedNormalsTriple> triangleEdges;
  collectEdges(info, nt, nv, normals, cosThreshold, edges, triangleEdges);

  Sequence<Vector> normalPool(20000);
  IndexedSequence<SmoothedNormalsTriple> corners(100000);
  gatherCornerNormals(info, nt, normals, edges, triangleEdges, normalPool, corners);
  creator.setSmoothedNormals(normalPool, corners.pool());
}

bool computeVertexNormals(SmoothedNormalsMeshCreator& creator, SmoothedNormalsMeshInfo& info) {
  const int nt = info.triangleCount > 0 ? info.triangleCount : 0;
  const int nv = info.vertexCount > 0 ? info.vertexCount : 0;
  for (int i = 0; i < nt; ++i) {
    const SmoothedNormalsTriple f = info.getFace(i);
    for (int k = 0; k < 3; ++k) {
      if (f.v[k] < 0 || f.v[k] >= nv) return false;
    }
  }
  if (info.smooth) {
    computeSmoothedNormals(creator, info);
    return true;
  }
  creator.allocNormals(nv);
  for (int i = 0; i < nt; ++i) {
    const SmoothedNormalsTriple f = info.getFace(i);
    const Vector n = triangleNormal(info.getVertex(f.v[0]), info.getVertex(f.v[1]), info.getVertex(f.v[2]));
    for (int k = 0; k < 3; ++k) creator.addNormal(f.v[k], n);
  }
  creator.normalizeNormals();
  return true;
}

}  // namespace ZUtils
