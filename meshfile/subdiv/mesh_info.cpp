/*
 * Releases or exchanges a MeshPolygonList's owned polygon and index arrays, for its destructor and
 * moves.
 */
#include "meshfile/subdiv/mesh_info.h"

#include <utility>

void MeshPolygonList::free() {
  delete[] polygons;
  delete[] indices;
  polygons = nullptr;
  indices = nullptr;
  count = 0;
}

void MeshPolygonList::swap(MeshPolygonList& other) noexcept {
  std::swap(count, other.count);
  std::swap(polygons, other.polygons);
  std::swap(indices, other.indices);
}
