/*
 * Reads the crease and corner arrays of a subdivision schema at the file's current time, each at
 * the floor sample of its own sampling. It checks that the arrays fit together, turns crease
 * chains into single edges and drops any vertex outside the voxel's vertex count. It then copies
 * the results into pairs of 4-byte channels.
 */
#include "alembicmesh/build/alembic_subd_creases.h"

#include <cstring>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/file/time_sampling.h"
#include "alembicmesh/readers/alembic_mesh_build.h"

namespace {

// The property's sample at the floor index of the file's current time on
// the property's own sampling; null when the property is missing, has no
// sample there or the sample is empty.
template <class PROPERTY>
typename PROPERTY::sample_ptr_type readAtCurrentTime(const PROPERTY& p, double time) {
  typename PROPERTY::sample_ptr_type out;
  if (!p.valid()) return out;
  zabc::AbcA::index_t floorIndex = 0, ceilIndex = 0;
  // Only the floor index is used; the ceil index is ignored because the arrays are not blended.
  sampleTimeIndices(time, p.getTimeSampling(), p.getNumSamples(), floorIndex, ceilIndex);
  p.get(out, zabc::Abc::ISampleSelector(floorIndex));
  // An empty sample becomes null, so callers only need their null checks to treat it as absent.
  if (out && out->size() == 0) out.reset();
  return out;
}

// The sign is tested before the unsigned cast, so a negative index is rejected explicitly.
bool inRange(int32_t v, uint32_t vertexCount) { return v >= 0 && static_cast<uint32_t>(v) < vertexCount; }

// Two channels of 4-byte elements holding the two arrays.
bool fillChannels(const std::vector<int32_t>& ints, uint16_t intId, const std::vector<float>& floats, uint16_t floatId,
                  MeshChannel& intChannel, MeshChannel& floatChannel) {
  if (!makeChannel(intChannel, 4, ints.size(), intId, 0, 0)) return false;
  // If the second channel fails, the first is freed, so a false result leaves neither channel
  // allocated.
  if (!makeChannel(floatChannel, 4, floats.size(), floatId, 0, 0)) {
    intChannel.freeMem();
    return false;
  }
  // Both channels were made with 4-byte elements, matching sizeof(int32_t) and sizeof(float).
  std::memcpy(intChannel.data, ints.data(), ints.size() * sizeof(int32_t));
  std::memcpy(floatChannel.data, floats.data(), floats.size() * sizeof(float));
  return true;
}

}  // namespace

bool expandCreaseChains(const int32_t* indices, size_t indexCount, const int32_t* lengths, size_t lengthCount,
                        const float* sharpnesses, size_t sharpnessCount, uint32_t vertexCount,
                        std::vector<int32_t>& edgeVertices, std::vector<float>& edgeSharpnesses) {
  edgeVertices.clear();
  edgeSharpnesses.clear();
  // Without lengths, the indices are read as pairs.
  const size_t creases = lengths ? lengthCount : indexCount / 2;
  // Example: five indices with no lengths cannot form pairs and are rejected.
  if (!lengths && indexCount % 2 != 0) return false;
  if (sharpnessCount != creases) return false;
  if (lengths) {
    size_t total = 0;
    // The running total is checked at each step. With indexCount 5, lengths {3,2} pass, while
    // {3,3} fail at k=1 because 6 > 5.
    for (size_t k = 0; k < lengthCount; ++k) {
      if (lengths[k] < 0) return false;
      total += static_cast<size_t>(lengths[k]);
      if (total > indexCount) return false;
    }
    if (total != indexCount) return false;
  }
  // first is the start of chain k in indices. Example: indices {0,1,2,5,6}, lengths {3,2},
  // sharpnesses {2,4} give edges (0,1) and (1,2) with 2, then (5,6) with 4.
  size_t first = 0;
  for (size_t k = 0; k < creases; ++k) {
    const size_t length = lengths ? static_cast<size_t>(lengths[k]) : 2;
    for (size_t j = 1; j < length; ++j) {
      const int32_t a = indices[first + j - 1], b = indices[first + j];
      // Skipping one edge keeps the chain's remaining edges. A chain of length 0 or 1 yields no
      // edge but still advances first.
      if (!inRange(a, vertexCount) || !inRange(b, vertexCount)) continue;
      edgeVertices.push_back(a);
      edgeVertices.push_back(b);
      edgeSharpnesses.push_back(sharpnesses[k]);
    }
    first += length;
  }
  return !edgeSharpnesses.empty();
}

bool readSubdCreases(const AlembicSubdMesh& voxel, MeshChannel& edges, MeshChannel& sharpnesses) {
  const zabc::AbcGeom::ISubDSchema& schema = voxel.object.getSchema();
  const double t = voxel.owner->getCurrentTime();
  const zabc::Abc::Int32ArraySamplePtr indices = readAtCurrentTime(schema.getCreaseIndicesProperty(), t);
  if (!indices) return false;
  const zabc::Abc::FloatArraySamplePtr sharp = readAtCurrentTime(schema.getCreaseSharpnessesProperty(), t);
  if (!sharp) return false;
  // Lengths are optional; when they are absent, expandCreaseChains reads the indices as pairs.
  // Indices and sharpnesses are both required.
  const zabc::Abc::Int32ArraySamplePtr lengths = readAtCurrentTime(schema.getCreaseLengthsProperty(), t);
  std::vector<int32_t> pairs;
  std::vector<float> values;
  if (!expandCreaseChains(indices->get(), indices->size(), lengths ? lengths->get() : nullptr,
                          lengths ? lengths->size() : 0, sharp->get(), sharp->size(),
                          static_cast<uint32_t>(voxel.vertexCount), pairs, values)) {
    return false;
  }
  return fillChannels(pairs, MCH_CREASE_EDGES, values, MCH_CREASE_SHARPNESS, edges, sharpnesses);
}

bool readSubdCorners(const AlembicSubdMesh& voxel, MeshChannel& vertices, MeshChannel& sharpnesses) {
  const zabc::AbcGeom::ISubDSchema& schema = voxel.object.getSchema();
  const double t = voxel.owner->getCurrentTime();
  const zabc::Abc::Int32ArraySamplePtr indices = readAtCurrentTime(schema.getCornerIndicesProperty(), t);
  if (!indices) return false;
  const zabc::Abc::FloatArraySamplePtr sharp = readAtCurrentTime(schema.getCornerSharpnessesProperty(), t);
  // Corners pair each index with the sharpness at the same position, so the two counts must match.
  if (!sharp || sharp->size() != indices->size()) return false;
  std::vector<int32_t> corners;
  std::vector<float> values;
  const uint32_t vertexCount = static_cast<uint32_t>(voxel.vertexCount);
  for (size_t i = 0; i < indices->size(); ++i) {
    // A dropped index also drops its sharpness, keeping the two output arrays aligned.
    if (!inRange((*indices)[i], vertexCount)) continue;
    corners.push_back((*indices)[i]);
    values.push_back((*sharp)[i]);
  }
  if (corners.empty()) return false;
  return fillChannels(corners, MCH_CORNER_VERTICES, values, MCH_CORNER_SHARPNESS, vertices, sharpnesses);
}
