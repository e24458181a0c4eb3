// The MeshVoxel build of curves objects read as hair: strand points, strand
// lengths, radii, motion over one frame, ids, UV sets and named channels at
// the file's current time; their primitive counts and world boxes.

#include <cstring>
#include <string>

#include "alembicmesh/build/alembic_hair.h"
#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/file/samplers.h"
#include "alembicmesh/file/time_sampling.h"
#include "alembicmesh/readers/alembic_mesh_build.h"
#include "alembicmesh/readers/alembic_point_readers.h"
#include "meshfile/mesh_voxel.h"

using pointreaders::ChannelShape;
using zabc::Abc::ISampleSelector;
namespace Abc = zabc::Abc;

namespace {

// Each layout is an id, the channel it depends on, and flags. Points, radii and motion are per
// vertex and depend on the strand counts; the counts, the object id and the materials depend on no
// channel.
const ChannelShape kVertices = {MCH_HAIR_VERTICES, MCH_HAIR_STRAND_COUNTS, MCF_PER_VERTEX};
const ChannelShape kStrandCounts = {MCH_HAIR_STRAND_COUNTS, 0, MCF_HAIR_STRAND_COUNTS};
const ChannelShape kRadii = {MCH_HAIR_RADII, MCH_HAIR_STRAND_COUNTS, MCF_PER_VERTEX};
const ChannelShape kMotion = {MCH_HAIR_MOTION, MCH_HAIR_STRAND_COUNTS, MCF_PER_VERTEX};
const ChannelShape kObject = {MCH_HAIR_OBJECT, 0, MCF_SINGLE_RECORD};
const ChannelShape kMaterials = {MCH_HAIR_MATERIAL_BASE, 0, MCF_HAIR_PER_STRAND};

// Every reader and sampler here gets the topology flag as its interpolation argument: 1 for
// homogeneous topology, 0 otherwise.
int interpolation(const AlembicHair* hair) { return static_cast<int>(hair->topologyHomogeneous); }

// Only the floor index is kept, because strand counts are taken whole from one sample and are
// never blended.
zabc::AbcA::index_t floorIndexAt(const zabc::AbcGeom::ICurvesSchema& schema, double t) {
  zabc::AbcA::index_t f = 0, c = 0;
  sampleTimeIndices(t, schema.getTimeSampling(), schema.getNumSamples(), f, c);
  return f;
}

// Channel 14: the strand points; their count, 0 when there are none.
uint32_t readHairVertices(const AlembicHair* hair, double t, MeshChannel& out) {
  return pointreaders::readPositions(hair->object.getSchema().getPositionsProperty(), t, interpolation(hair), kVertices,
                                     out);
}

// Channel 15: the points of each strand. Counts that are negative or do not
// add up to the points read describe no strands: false, with why.
bool readStrandCounts(const Abc::Int32ArraySamplePtr& counts, uint32_t vertexCount, MeshChannel& out,
                      std::string& why) {
  // A null sample counts as zero strands, so points without counts are refused.
  const size_t n = counts ? counts->size() : 0;
  if (n == 0) {
    why = "its " + std::to_string(vertexCount) + " points belong to no strand";
    return false;
  }
  // The build later stores the strand total in the int32_t strandCount.
  if (n > INT32_MAX) {
    why = "it has " + std::to_string(n) + " strands, more than the " + std::to_string(INT32_MAX) + " it may have";
    return false;
  }
  const int32_t* c = counts->get();
  // The sum is kept in 64 bits so large counts cannot wrap. For example, counts {3, 2} sum to 5
  // and pass only with exactly 5 points; with 6 points the reason is "add up to 5 points, but it
  // has 6".
  int64_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    if (c[i] < 0) {
      why = "strand " + std::to_string(i) + " has a negative point count (" + std::to_string(c[i]) + ")";
      return false;
    }
    sum += c[i];
  }
  if (sum != static_cast<int64_t>(vertexCount)) {
    why = "its strand counts add up to " + std::to_string(sum) + " points, but it has " + std::to_string(vertexCount);
    return false;
  }
  // There are four bytes per record, one int32 count per strand, and the sample is copied into
  // them unchanged.
  if (!makeChannel(out, 4, n, kStrandCounts.id, kStrandCounts.dependentId, kStrandCounts.flags)) {
    why = "its " + std::to_string(n) + " strand counts could not be held in memory";
    return false;
  }
  std::memcpy(out.data, c, n * sizeof(int32_t));
  return true;
}

// Channel 16 from the width parameter, one value per point: the schema's
// widths are diameters, ".radius" values radii.
bool readHairWidths(const AlembicHair* hair, double t, uint32_t vertexCount, float scale, MeshChannel& out) {
  // widthsFromSchema tells readWidths whether the values are diameters or radii; scale is the
  // file's hair width scale.
  return pointreaders::readWidths(hair->widthParam, t, interpolation(hair), vertexCount, scale,
                                  hair->widthsFromSchema != 0, kRadii, out);
}

// This gives fallback radii, sized to the points and scaled the same way, for curves whose widths
// cannot be read.
bool defaultHairWidths(uint32_t vertexCount, float scale, MeshChannel& out) {
  return pointreaders::defaultWidths(vertexCount, scale, kRadii, out);
}

// Channel 17 from the schema's velocities, as motion over one frame.
bool readHairVelocities(const AlembicHair* hair, double t, uint32_t vertexCount, MeshChannel& out) {
  return pointreaders::readVelocities(hair->object.getSchema().getVelocitiesProperty(), t, interpolation(hair),
                                      vertexCount, 1.0f / hair->owner->getFps(), kMotion, out);
}

// Channel 17 as the way from the points now to those one frame later.
bool hairVelocitiesFromPositions(const AlembicHair* hair, double t, const MeshChannel& vertices, MeshChannel& out) {
  if (!vertices.data) return false;
  const float d = 1.0f / hair->owner->getFps();
  CountedPtr<VectorSampler> next;
  // The positions are sampled one frame ahead, for example at t + 1/24 at 24 fps, with the same
  // interpolation as the current points.
  createSampler<Abc::P3fTPTraits>(t + static_cast<double>(d), hair->object.getSchema().getPositionsProperty(),
                                  interpolation(hair), next);
  const uint64_t n = next->size();
  // A different point count one frame later means the strands changed, so no motion is made.
  if (n != vertices.count) return false;
  if (!makeChannel(out, 12, n, kMotion.id, kMotion.dependentId, kMotion.flags)) return false;
  const ZUtils::Vector* p = static_cast<const ZUtils::Vector*>(vertices.data);
  ZUtils::Vector* v = static_cast<ZUtils::Vector*>(out.data);
  // Each motion vector is the later point minus the current one.
  for (uint64_t i = 0; i < n; ++i) v[i] = next->sample(static_cast<int>(i)) - p[i];
  return true;
}

bool hairObjectId(const AlembicHair* hair, MeshChannel& out) {
  return pointreaders::fillInts(1, hair->objectNumber, kObject, out);
}

bool hairStrandMaterials(const AlembicHair* hair, uint32_t strands, MeshChannel& out) {
  return pointreaders::fillInts(strands, hair->materialBase, kMaterials, out);
}

// Channel 1000 + k from UV set k of the schema: one value per point, or one
// per strand given to each of its points; any other count is left out.
bool readHairUvSet(const AlembicHair* hair, double t, int k, const MeshChannel& strandCounts, uint32_t vertexCount,
                   MeshChannel& out) {
  // k must name an existing UV set and stay under kMaxMapChannels, because the channel id is
  // MCH_MAP_VERTICES + k.
  if (k < 0 || k >= kMaxMapChannels || k >= hair->uvSetNames.count) return false;
  CountedPtr<Vector2Sampler> sampler;
  if (!createSamplerForProperty<Abc::V2fTPTraits>(t, hair->object.getSchema(), hair->uvSetNames[k], interpolation(hair),
                                                  sampler, nullptr)) {
    return false;
  }
  const uint64_t n = sampler->size();
  if (n < 1) return false;
  const uint32_t strands = strandCounts.count;
  const int32_t* counts = static_cast<const int32_t*>(strandCounts.data);
  // Per-point values are used when the count equals the points. Otherwise the count must equal the
  // strands, and the counts must be present, or the set is skipped.
  const bool perPoint = n == vertexCount;
  if (!perPoint && (n != strands || !counts)) return false;
  if (!makeChannel(out, 12, vertexCount, static_cast<uint16_t>(MCH_MAP_VERTICES + k), MCH_HAIR_STRAND_COUNTS,
                   MCF_PER_VERTEX)) {
    return false;
  }
  ZUtils::Vector* dst = static_cast<ZUtils::Vector*>(out.data);
  if (perPoint) {
    for (uint32_t i = 0; i < vertexCount; ++i) {
      const ZUtils::Vector2 uv = sampler->sample(static_cast<int>(i));
      dst[i] = ZUtils::Vector(uv.x, uv.y, 0.0f);
    }
    return true;
  }
  // The counts were checked to add up to the points.
  uint32_t at = 0;
  // Each strand's value is spread over that strand's points. For example, counts {3, 2} write the
  // first UV to points 0 to 2 and the second to points 3 and 4; z is always 0.
  for (uint32_t s = 0; s < strands; ++s) {
    const ZUtils::Vector2 uv = sampler->sample(static_cast<int>(s));
    for (int32_t j = 0; j < counts[s]; ++j) dst[at++] = ZUtils::Vector(uv.x, uv.y, 0.0f);
  }
  return true;
}

}  // namespace

int AlembicHair::getNumPrimitives() {
  const zabc::AbcGeom::ICurvesSchema& schema = object.getSchema();
  Abc::Int32ArraySamplePtr counts;
  // This reads the same floor sample as the build. No counts gives 0, and counts above INT32_MAX
  // are clamped.
  schema.getNumVerticesProperty().get(counts, ISampleSelector(floorIndexAt(schema, owner->getCurrentTime())));
  if (!counts) return 0;
  return counts->size() > INT32_MAX ? INT32_MAX : static_cast<int>(counts->size());
}

ZUtils::Box& AlembicHair::getBBox(ZUtils::Box& out) {
  const zabc::AbcGeom::ICurvesSchema& schema = object.getSchema();
  // The box is given the same width parameter, diameter flag and hair width scale that the build
  // uses for the radii.
  const pointreaders::PointsBoxSource source = {this,
                                                &schema.getPositionsProperty(),
                                                &schema.getVelocitiesProperty(),
                                                &schema.getSelfBoundsProperty(),
                                                schema.getTimeSampling(),
                                                schema.getNumSamples(),
                                                &widthParam,
                                                widthsFromSchema != 0,
                                                interpolation(this),
                                                owner->getHairWidthScale()};
  return pointreaders::pointsBBox(source, out);
}

MeshVoxel* AlembicHair::buildMeshVoxel(int index) {
  AlembicMeshFile* file = owner;
  // An instance that borrows the first voxel's build also takes that voxel's strand count, without
  // reading the strands itself.
  if (MeshVoxel* borrowed = borrowFirstBuild(this, index, nullptr)) {
    strandCount = static_cast<const AlembicHair*>(file->voxelAt(firstOfObject))->strandCount;
    return borrowed;
  }
  ChannelList list;
  MeshChannel c;
  MeshVoxel* shared;
  // When this returns true, the voxel in shared stands for the whole build.
  if (writeLeadingChannels(this, list, index, &shared)) return shared;

  const zabc::AbcGeom::ICurvesSchema& schema = object.getSchema();
  const double t = file->getCurrentTime();
  Abc::Int32ArraySamplePtr counts;
  schema.getNumVerticesProperty().get(counts, ISampleSelector(floorIndexAt(schema, t)));

  // Channel positions are recorded before each add, so the motion and UV readers below can find
  // the points and counts in list.channels.
  const int verticesAt = list.channels.count;
  const uint32_t n = readHairVertices(this, t, c);
  // Curves without points draw nothing; strands without them, or counts
  // that disagree with them, are said, naming the object.
  if (n == 0) {
    // A refusal is noted only when there are strands to report; a sample with neither points nor
    // strands is left out silently.
    if (counts && counts->size() > 0)
      file->noteRefusal(this,
                        "the curves are left out: its " + std::to_string(counts->size()) + " strands have no points");
    return nullptr;
  }
  list.add(c);
  vertexCount = static_cast<int32_t>(n);
  const int countsAt = list.channels.count;
  std::string why;
  if (!readStrandCounts(counts, n, c, why)) {
    file->noteRefusal(this, "the curves are left out: " + why);
    return nullptr;
  }
  list.add(c);
  // strandCount is set only after the counts have passed readStrandCounts.
  strandCount = static_cast<int32_t>(c.count);
  const uint32_t strands = c.count;

  // Preview builds stop at the points and strand counts.
  if (!file->isBuildingPreview()) {
    const float scale = file->getHairWidthScale();
    if (readHairWidths(this, t, n, scale, c) || defaultHairWidths(n, scale, c)) list.add(c);

    MeshChannel vel;
    bool motion = readHairVelocities(this, t, n, vel);
    // Motion from the next frame's positions is tried only when topology is not heterogeneous and
    // there are at least two samples.
    if (!motion && schema.getTopologyVariance() != zabc::AbcGeom::kHeterogenousTopology && !constantGeometry) {
      motion = hairVelocitiesFromPositions(this, t, list.channels[verticesAt], vel);
    }
    if (motion) {
      list.add(vel);
      MeshChannel velMap;
      if (addVelocityMapChannel(this, velMap, vel)) list.add(velMap);
    }

    if (hairObjectId(this, c)) list.add(c);
    if (hairStrandMaterials(this, strands, c)) list.add(c);

    for (int k = 0; k < uvSetNames.count; ++k) {
      // Each UV set uses the recorded counts channel to spread per-strand values over the points.
      if (readHairUvSet(this, t, k, list.channels[countsAt], n, c)) list.add(c);
    }
    const int named = getNumNamedChannels();
    for (int j = 0; j < named; ++j) {
      if (!readColorChannel(this, c, schema.getArbGeomParams(), j, nullptr)) continue;
      // Named channels are made to depend on the strand counts after reading, whatever
      // readColorChannel set.
      c.dependentId = MCH_HAIR_STRAND_COUNTS;  // one value per strand point
      list.add(c);
    }
  }

  MeshVoxel* mv = list.makeVoxel(index);
  if (mv) mv->setAuxParam(file->voxelParam());
  return mv;
}
