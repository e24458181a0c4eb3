// Map channels of mesh voxels: UV sets among the schema's own properties and
// the colour-like arbitrary parameters, each with the triangles that index
// it (its own index list, the geometry's triangles, or the face corners).

#include <cstring>
#include <string>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/file/samplers.h"
#include "alembicmesh/file/time_sampling.h"
#include "alembicmesh/readers/alembic_mesh_build.h"

using zabc::Abc::ISampleSelector;
namespace Abc = zabc::Abc;
namespace AbcGeom = zabc::AbcGeom;

namespace {

// The index list of the geometry parameter called name, and the sample
// index its values are read at for time (their own floor index).
MapIndexSource indexSourceOf(const Abc::ICompoundProperty& parent, const std::string& name, double time) {
  // Starts with no index list and sample 0, and is returned that way when the parameter is
  // missing, is neither array nor compound, or its compound form lacks a usable index list.
  MapIndexSource s;
  const zabc::AbcA::PropertyHeader* h = parent.getPropertyHeader(name);
  if (!h) return s;
  Abc::IArrayProperty values;
  // An indexed parameter is a compound holding ".indices" and ".vals"; the values come from
  // ".vals", not from the compound itself.
  if (h->isCompound()) {
    const Abc::ICompoundProperty c(parent, name);
    if (!c.valid()) return s;
    const zabc::AbcA::PropertyHeader* ih = c.getPropertyHeader(".indices");
    const zabc::AbcA::PropertyHeader* vh = c.getPropertyHeader(".vals");
    // The index list is kept only when it is a uint32 array and ".vals" is an array; otherwise
    // nothing of the compound is used.
    if (!ih || !vh || !vh->isArray() || !Abc::IUInt32ArrayProperty::matches(*ih, zabc::kNoMatching)) return s;
    s.indices = Abc::IUInt32ArrayProperty(c, ".indices");
    values = Abc::IArrayProperty(c, ".vals");
  } else if (h->isArray()) {
    values = Abc::IArrayProperty(parent, name);
  }
  // The floor sample of the values' own time sampling is used, not the schema's; the ceiling index
  // is discarded, so indices are never blended.
  if (values.valid() && values.getNumSamples() > 0) {
    zabc::AbcA::index_t f = 0, ce = 0;
    sampleTimeIndices(time, values.getTimeSampling(), values.getNumSamples(), f, ce);
    s.sampleIndex = f;
  }
  return s;
}

}  // namespace

bool readMapChannelFaces(MeshBuild& b, MeshChannel& vertices, MeshChannel& triangles, const MapIndexSource& source,
                         std::string* why) {
  // The id is saved first because init overwrites the record; the triangles channel becomes an
  // index list of 12-byte elements, three int32 per triangle.
  const uint16_t triId = triangles.id;
  triangles.init(12, 0, triId, 0, MCF_INDEX_LIST, 0);
  if (source.indices.valid()) {
    Abc::UInt32ArraySamplePtr idx;
    source.indices.get(idx, ISampleSelector(source.sampleIndex));
    if (idx && idx->size() > 0) {
      const size_t n = idx->size();
      // An index list of any other length than the face-corner count is ignored, and the count
      // rules below decide instead.
      if (n == b.faceVertexCount) {
        // An index naming no value would be read past the channel's end.
        const uint32_t* p = idx->get();
        const uint32_t limit = vertices.count;
        uint32_t bad = 0;
        // Every entry is tested before any is used. For example, with limit 4 and entries {0, 3,
        // 5, ...}, bad becomes 1.
        for (size_t i = 0; i < n; ++i) bad |= p[i] >= limit ? 1u : 0u;
        if (bad) {
          if (why) {
            size_t at = 0;
            while (p[at] < limit) ++at;
            *why = "index " + std::to_string(at) + " is " + std::to_string(p[at]) + ", outside its " +
                   std::to_string(limit) + " values";
          }
          vertices.freeMem();
          return false;
        }
        // The counts were checked by the build and sum to n.
        if (triangulateFaces(b, reinterpret_cast<const int32_t*>(p), triId, triangles)) {
          vertices.dependentId = triId;
          return true;
        }
        // A failed triangulation frees the partial channel and falls through to the count rules.
        triangles.freeMem();
      }
    }
  }
  // Values with one entry per point reuse the geometry's triangles (MCH_FACES), and the triangles
  // channel stays empty.
  if (vertices.count == b.vertexCount) {
    vertices.dependentId = MCH_FACES;
    return true;
  }
  if (vertices.count == b.faceVertexCount) {
    // Values with one entry per face corner are indexed by the corner positions themselves, since
    // no index array is passed.
    if (triangulateFaces(b, nullptr, triId, triangles)) {
      vertices.dependentId = triId;
      return true;
    }
    triangles.freeMem();
  }
  // Any other count, such as one value per face or a single value, drops the channel.
  vertices.freeMem();
  return false;
}

bool readUvSet(MeshBuild& b, MeshChannel& vertices, MeshChannel& triangles, int k) {
  // Ids past the last map channel belong to other channels.
  if (k < 0 || k >= kMaxMapChannels) return false;
  const ZUtils::CharString& name = b.voxel->uvSetNames[k];
  if (name.empty()) return false;
  const Abc::ICompoundProperty& geom = *b.schema;
  CountedPtr<Vector2Sampler> sampler;
  // The homogeneous flag lets the sampler blend between samples. The count is then capped so later
  // int casts and index checks hold.
  if (!createSamplerForProperty<Abc::V2fTPTraits>(b.time, geom, name, static_cast<int>(b.homogeneous), sampler,
                                                  nullptr)) {
    return false;
  }
  const uint64_t n = sampler->size();
  if (n < 1 || n > INT32_MAX) return false;
  if (!makeChannel(vertices, 12, n, static_cast<uint16_t>(MCH_MAP_VERTICES + k), MCH_FACES, MCF_PER_VERTEX)) {
    return false;
  }
  ZUtils::Vector* out = static_cast<ZUtils::Vector*>(vertices.data);
  for (uint64_t i = 0; i < n; ++i) {
    const ZUtils::Vector2 uv = sampler->sample(static_cast<int>(i));
    // UVs are widened to 12-byte vectors with z set to 0, matching the element size of every map
    // channel.
    out[i] = ZUtils::Vector(uv.x, uv.y, 0.0f);
  }
  triangles.id = static_cast<uint16_t>(MCH_MAP_FACES + k);
  // The index list is looked up on the schema under the UV set's own name, at the build time.
  return readMapChannelFaces(b, vertices, triangles, indexSourceOf(geom, name.ptr(), b.time));
}

bool readColorChannel(const AlembicVoxel* voxel, MeshChannel& out, const Abc::ICompoundProperty& compound, int j,
                      MapIndexSource* source) {
  if (!compound.valid()) return false;
  // The cast is needed only to call getFlags on a const voxel.
  AlembicVoxel* v = const_cast<AlembicVoxel*>(voxel);
  const bool mesh = (v->getFlags() & kAlembicKindMesh) != 0;
  const uint32_t flags = (v->getFlags() & kAlembicKindParticles) ? MCF_PARTICLES : MCF_PER_VERTEX;
  const ZUtils::CharString name = getColorChannelName(voxel, j);
  if (name.empty()) return false;
  // A "velocity" parameter is not read as a colour when the voxel already has velocities.
  if (voxel->hasVelocities && name.equals("velocity")) return false;
  const int m = voxel->owner->getChannelNumber(name.ptr());
  if (m < 0 || m >= kMaxMapChannels) return false;
  const uint16_t id = static_cast<uint16_t>(MCH_MAP_VERTICES + m);
  const double t = voxel->owner->getCurrentTime();

  int first = 0, count = 0;
  if (getColorChannelComponents(voxel, j, first, count)) {
    // Up to three scalar components fill the x, y and z of each element. For meshes, the first
    // non-empty component fixes n and supplies the index list, and components of another size are
    // skipped. For other kinds, each component must hold exactly vertexCount values.
    CountedPtr<ScalarSampler> holders[3];
    bool used[3] = {false, false, false};
    uint64_t n = 0;
    for (int q = 0; q < count; ++q) {
      const ZUtils::CharString& comp = voxel->scalarParamNames[first + q];
      if (comp.empty()) continue;
      if (!createScalarSamplerForProperty(t, compound, comp, 0, holders[q], nullptr)) continue;
      const uint64_t size = holders[q]->size();
      if (mesh) {
        if (size == 0) continue;
        if (n == 0) {
          n = size;
          // The component that fixes the count also gives the index list.
          if (source) *source = indexSourceOf(compound, comp.ptr(), t);
        } else if (size != n) {
          continue;
        }
      } else {
        if (voxel->vertexCount <= 0 || size != static_cast<uint64_t>(voxel->vertexCount)) continue;
        n = size;
        // Outside meshes, only the first component read sets the index source; later ones leave a
        // valid list alone.
        if (source && !source->indices.valid()) *source = indexSourceOf(compound, comp.ptr(), t);
      }
      used[q] = true;
    }
    if (n == 0 || n > INT32_MAX) return false;
    if (!makeChannel(out, 12, n, id, MCH_FACES, flags)) return false;
    float* dst = static_cast<float*>(out.data);
    // Zeroing leaves skipped components at 0. For example, with component sizes 8, 8 and 6 on a
    // mesh, n is 8 and every z is 0.
    std::memset(dst, 0, static_cast<size_t>(n) * 12);
    for (int q = 0; q < count; ++q) {
      if (!used[q]) continue;
      for (uint64_t i = 0; i < n; ++i) dst[i * 3 + q] = holders[q]->sample(static_cast<int>(i));
    }
    return true;
  }

  CountedPtr<VectorSampler> sampler;
  // Without components, the whole name is read as one vector parameter, with the same count rules
  // as above.
  if (!createVectorSamplerForProperty(t, compound, name, 0, sampler, nullptr)) return false;
  const uint64_t n = sampler->size();
  if (mesh ? n == 0 : (voxel->vertexCount <= 0 || n != static_cast<uint64_t>(voxel->vertexCount))) return false;
  if (n > INT32_MAX) return false;
  if (!makeChannel(out, 12, n, id, MCH_FACES, flags)) return false;
  ZUtils::Vector* dst = static_cast<ZUtils::Vector*>(out.data);
  for (uint64_t i = 0; i < n; ++i) dst[i] = sampler->sample(static_cast<int>(i));
  if (source) *source = indexSourceOf(compound, name.ptr(), t);
  return true;
}

bool readColorSet(MeshBuild& b, MeshChannel& vertices, MeshChannel& triangles, int j) {
  MapIndexSource source;
  if (!readColorChannel(b.voxel, vertices, b.schema->getArbGeomParams(), j, &source)) return false;
  // The triangles id is the vertex id plus 1000, the same offset the UV sets use between vertices
  // and faces.
  triangles.id = static_cast<uint16_t>(vertices.id + 1000);
  return readMapChannelFaces(b, vertices, triangles, source);
}
