#include "meshfile/subdiv/polygons_from_triangles.h"

#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

uint64_t edgeKey(int a, int b) {
  const uint32_t lo = static_cast<uint32_t>(a < b ? a : b), hi = static_cast<uint32_t>(a < b ? b : a);
  return (static_cast<uint64_t>(lo) << 32) | hi;
}
int keyLo(uint64_t k) { return static_cast<int>(k >> 32); }
int keyHi(uint64_t k) { return static_cast<int>(k & 0xFFFFFFFFu); }

// The hidden edges seen so far in a group. A key seen again closes an opening
// (and stays in the set, so a third sighting closes another one). Groups are
// tiny in well-formed meshes, so a short list is searched first; a long,
// malformed group moves to a hash set and so costs linear time, not quadratic.
class PendingKeys {
 public:
  void clear() {
    list_.clear();
    if (!set_.empty()) set_.clear();
    hashed_ = false;
  }
  // True when the key was already there; adds it otherwise.
  bool seenOrAdd(uint64_t key) {
    if (!hashed_) {
      for (uint64_t k : list_)
        if (k == key) return true;
      list_.push_back(key);
      if (list_.size() > kListLimit) {
        set_.insert(list_.begin(), list_.end());
        hashed_ = true;
      }
      return false;
    }
    return !set_.insert(key).second;
  }

 private:
  static constexpr size_t kListLimit = 16;
  std::vector<uint64_t> list_;
  std::unordered_set<uint64_t> set_;
  bool hashed_ = false;
};

struct PolygonSpan {
  int numVertices;
  int offset;  // into the index list
  int firstTriangle;
};

class Builder {
 public:
  explicit Builder(const MeshInfoSubdiv& mesh)
      : mesh_(mesh),
        numVertices_(mesh.getNumVertices()),
        numTriangles_(mesh.getNumFaces()),
        faces_(mesh.getFaces()),
        starts_(mesh.getPolygonStartVertices()),
        packed_(mesh.getPackedEdgeVisibility()) {}

  MeshPolygonList build() {
    MeshPolygonList out;
    if (numTriangles_ <= 0 || !faces_) return out;
    std::vector<int> groupStarts;
    groupTriangles(&groupStarts);
    indices_.reserve(static_cast<size_t>(numTriangles_) + 2 * (groupStarts.size() - 1));
    spans_.reserve(groupStarts.size() - 1);
    for (size_t g = 0; g + 1 < groupStarts.size(); ++g) addGroup(groupStarts[g], groupStarts[g + 1] - groupStarts[g]);

    out.polygons = new MeshPolygon[spans_.size()];
    try {
      out.indices = new int[indices_.size() ? indices_.size() : 1];
    } catch (...) {
      delete[] out.polygons;
      out.polygons = nullptr;
      throw;
    }
    if (!indices_.empty()) std::memcpy(out.indices, indices_.data(), indices_.size() * sizeof(int));
    for (size_t p = 0; p < spans_.size(); ++p) {
      out.polygons[p].numVertices = spans_[p].numVertices;
      out.polygons[p].vertices = out.indices + spans_[p].offset;
      out.polygons[p].firstTriangle = spans_[p].firstTriangle;
    }
    out.count = static_cast<int>(spans_.size());
    return out;
  }

 private:
  int corner(int t, int k) const { return faces_[3 * static_cast<int64_t>(t) + k]; }
  bool hidden(int t, int e) const {
    if (packed_) return ((packed_[t / 10] >> ((t % 10) * 3)) & (1 << e)) == 0;
    return mesh_.getEdgeVisibility(t, e) == 0;
  }
  bool inRange(int v) const { return v >= 0 && v < numVertices_; }

  // The hidden edges of triangle t as bits 0 to 2.
  int hiddenMask(int t) const {
    if (packed_) return ~(packed_[t / 10] >> ((t % 10) * 3)) & 7;
    int mask = 0;
    for (int e = 0; e < 3; ++e)
      if (hidden(t, e)) mask |= 1 << e;
    return mask;
  }
  // The only hidden edge's key of a triangle with exactly one, else 0 (no
  // edge key is 0: its ends would both be vertex 0).
  uint64_t soleHiddenKey(int t) const {
    const int mask = hiddenMask(t);
    if (mask != 1 && mask != 2 && mask != 4) return 0;
    const int e = mask == 1 ? 0 : mask == 2 ? 1 : 2;
    const int a = corner(t, e), b = corner(t, (e + 1) % 3);
    return a == b ? 0 : edgeKey(a, b);
  }

  // Group starts, then the triangle count as the end of the last group.
  void groupTriangles(std::vector<int>* starts) {
    PendingKeys pending;
    int t = 0;
    while (t < numTriangles_) {
      starts->push_back(t);
      // The common groups settled without the pending set: a triangle with
      // no hidden edge, and a pair whose one hidden edge each is the same
      // (a quad), which the loop below would close after the second.
      const int mask = hiddenMask(t);
      if (mask == 0) {
        ++t;
        continue;
      }
      if (t + 1 < numTriangles_) {
        const uint64_t key = soleHiddenKey(t);
        if (key && key == soleHiddenKey(t + 1)) {
          t += 2;
          continue;
        }
      }
      pending.clear();
      int open = 0;
      do {
        for (int e = 0; e < 3; ++e) {
          if (!hidden(t, e)) continue;
          if (pending.seenOrAdd(edgeKey(corner(t, e), corner(t, (e + 1) % 3))))
            --open;
          else
            ++open;
        }
        ++t;
      } while (open != 0 && t < numTriangles_);
    }
    starts->push_back(numTriangles_);
  }

  void addPolygon(int first, const int* v, int n) {
    spans_.push_back({n, static_cast<int>(indices_.size()), first});
    // One by one: a range insert of three or four indices cost more than
    // the rest of a quad's rebuild.
    for (int i = 0; i < n; ++i) indices_.push_back(v[i]);
  }

  void addSingles(int first, int k) {
    for (int i = 0; i < k; ++i) {
      const int v[3] = {corner(first + i, 0), corner(first + i, 1), corner(first + i, 2)};
      addPolygon(first + i, v, 3);
    }
  }

  void addGroup(int first, int k) {
    if (k == 1) return addSingles(first, 1);
    if (k == 2) return addPair(first);
    // A polygon of five or more vertices takes the next start entry, also
    // when its outline is broken, so that later polygons keep theirs.
    const int start = nextStartEntry_ < starts_.count ? starts_[nextStartEntry_] : -1;
    const bool hasStart = nextStartEntry_ < starts_.count;
    ++nextStartEntry_;
    std::vector<int> loop;
    if (!walkOutline(first, k, &loop)) return addSingles(first, k);
    if (hasStart) rotateToStart(&loop, start);
    addPolygon(first, loop.data(), static_cast<int>(loop.size()));
  }

  // (a, b, c) and the triangle across one of its edges give the quad with the
  // far vertex put into that edge: (a, b, c), (a, c, d) gives a, b, c, d.
  void addPair(int first) {
    const int t[3] = {corner(first, 0), corner(first, 1), corner(first, 2)};
    const int s[3] = {corner(first + 1, 0), corner(first + 1, 1), corner(first + 1, 2)};
    if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) return addSingles(first, 2);
    // The layout refined meshes are written in, (a, b, c), (a, c, d) with d
    // new: the quad a, b, c, d, as the search below would find it.
    if (s[0] == t[0] && s[1] == t[2] && s[2] != t[0] && s[2] != t[1] && s[2] != t[2]) {
      const int quad[4] = {t[0], t[1], t[2], s[2]};
      return addPolygon(first, quad, 4);
    }
    int outside = -1, outsideCount = 0;
    bool shared[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
      int at = -1;
      for (int j = 0; j < 3; ++j)
        if (s[i] == t[j]) at = j;
      if (at < 0) {
        outside = s[i];
        ++outsideCount;
      } else {
        shared[at] = true;
      }
    }
    if (outsideCount != 1) return addSingles(first, 2);
    int e = -1;  // the first triangle's edge e runs from corner e to corner e + 1
    for (int i = 0; i < 3; ++i)
      if (shared[i] && shared[(i + 1) % 3] && !shared[(i + 2) % 3]) e = i;
    if (e < 0) return addSingles(first, 2);
    int quad[4], n = 0;
    for (int i = 0; i < 3; ++i) {
      quad[n++] = t[i];
      if (i == e) quad[n++] = outside;
    }
    addPolygon(first, quad, 4);
  }

  // The loop of the group's visible edges from the first visible edge's first
  // vertex, following that triangle's winding. False when the visible edges do
  // not form one closed loop through k + 2 vertices.
  bool walkOutline(int first, int k, std::vector<int>* loop) {
    const int n = k + 2;
    std::vector<uint64_t> edges;
    int startVertex = -1;
    bool ok = true;
    for (int t = first; t < first + k && ok; ++t) {
      for (int e = 0; e < 3; ++e) {
        const int a = corner(t, e), b = corner(t, (e + 1) % 3);
        if (!inRange(a) || !inRange(b)) ok = false;
        if (!ok || hidden(t, e)) continue;
        if (a == b) ok = false;
        if (startVertex < 0) startVertex = a;
        edges.push_back(edgeKey(a, b));
      }
    }
    if (!ok || startVertex < 0 || static_cast<int>(edges.size()) != n) return false;
    if (slots_.empty()) slots_.assign(2 * static_cast<size_t>(numVertices_), -1);
    for (int j = 0; j < n && ok; ++j) ok = file(keyLo(edges[j]), j) && file(keyHi(edges[j]), j);
    if (ok) {
      int current = startVertex, edge = 0;
      for (;;) {
        if (static_cast<int>(loop->size()) == n) {
          ok = false;  // more steps than the polygon has vertices
          break;
        }
        loop->push_back(current);
        const int next = keyLo(edges[edge]) + keyHi(edges[edge]) - current;
        if (next == startVertex) break;
        const int s0 = slots_[2 * static_cast<size_t>(next)], s1 = slots_[2 * static_cast<size_t>(next) + 1];
        if (s0 < 0 || s1 < 0) {
          ok = false;
          break;
        }
        edge = s0 + s1 - edge;
        current = next;
      }
      if (static_cast<int>(loop->size()) != n) ok = false;
    }
    for (uint64_t key : edges) {
      for (int v : {keyLo(key), keyHi(key)}) {
        slots_[2 * static_cast<size_t>(v)] = -1;
        slots_[2 * static_cast<size_t>(v) + 1] = -1;
      }
    }
    return ok;
  }

  // Files edge j under vertex v; false when v already has two edges.
  bool file(int v, int j) {
    int* s = &slots_[2 * static_cast<size_t>(v)];
    if (s[0] < 0) {
      s[0] = j;
    } else if (s[1] < 0) {
      s[1] = j;
    } else {
      return false;
    }
    return true;
  }

  static void rotateToStart(std::vector<int>* loop, int start) {
    const int n = static_cast<int>(loop->size());
    int j = 0;
    while (j < n && (*loop)[j] != start) ++j;
    if (j == 0 || j == n) return;
    std::vector<int> rotated(n);
    for (int i = 0; i < n; ++i) rotated[i] = (*loop)[(i + j) % n];
    loop->swap(rotated);
  }

  const MeshInfoSubdiv& mesh_;
  const int numVertices_;
  const int numTriangles_;
  const int* faces_;
  const RefArray<int> starts_;
  // Read directly where the view gives it: a virtual call per edge was a
  // good part of the rebuild.
  const int* packed_;
  int nextStartEntry_ = 0;
  std::vector<int> slots_;
  std::vector<int> indices_;
  std::vector<PolygonSpan> spans_;
};

}  // namespace

MeshPolygonList buildPolygonsFromTriangles(const MeshInfoSubdiv& mesh) { return Builder(mesh).build(); }
