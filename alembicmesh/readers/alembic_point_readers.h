#pragma once
// What the hair and particle builds have in common: positions, radii and
// velocities read from an Alembic property at a time into a channel, the
// stored self bounds of a schema at a time, and world boxes of points. Every
// count these readers compare against is passed in, never read from the
// voxel: boxes are asked for on several threads while a build may run.

#include <cstdint>

#include "abc/abc/typed_properties.h"
#include "abc/geom/geom_param.h"
#include "alembicmesh/file/samplers.h"
#include "base/math/box.h"
#include "base/math/transform.h"
#include "meshfile/mesh_channel.h"

class AlembicVoxel;

namespace pointreaders {

// How a reader lays out the channel it makes.
struct ChannelShape {
  uint16_t id;
  uint16_t dependentId;
  uint32_t flags;
};

// Positions at time (blended between samples when interpolate is set and the
// two samples hold as many points): their count, 0 when there are none or
// the channel cannot be made.
uint32_t readPositions(const zabc::Abc::IP3fArrayProperty& positions, double time, int interpolate,
                       const ChannelShape& shape, MeshChannel& out);

// Radii from a width parameter's stored values at time, one per point
// (count values, else false), times scale, halved once more when the values
// are widths (diameters) rather than radii.
bool readWidths(const zabc::AbcGeom::IFloatGeomParam& param, double time, int interpolate, uint32_t count, float scale,
                bool widthsAreDiameters, const ChannelShape& shape, MeshChannel& out);

// count radii of value scale.
bool defaultWidths(uint32_t count, float scale, const ChannelShape& shape, MeshChannel& out);

// Velocities at time, one per point (count values, else false), as motion
// over one frame (times perFrame).
bool readVelocities(const zabc::Abc::IV3fArrayProperty& velocities, double time, int interpolate, uint32_t count,
                    float perFrame, const ChannelShape& shape, MeshChannel& out);

// One int32 per element, all value (one element: a single record).
bool fillInts(uint32_t count, int32_t value, const ChannelShape& shape, MeshChannel& out);

// The largest of 0 and a channel's floats.
float largestValue(const MeshChannel& floats);

// The stored self bounds at time: the floor sample's, blended with the ceil
// sample's when blend is allowed and the time lies between two samples.
// False when the bounds cannot be read.
bool storedBounds(const zabc::Abc::IBox3dProperty& bounds, const zabc::AbcA::TimeSamplingPtr& sampling,
                  uint64_t numSamples, double time, bool blendAllowed, zabc::Box3d& out);

// out = the empty box grown by the voxel's transform at time applied to the
// eight corners of local (nothing when local is empty).
void transformedBounds(const AlembicVoxel* voxel, double time, const zabc::Box3d& local, ZUtils::Box& out);

void growBox(ZUtils::Box& box, const ZUtils::Vector& p);

// Grows box by the first n points of now under x0 and by where they stand one
// frame later under x1: moved by their velocities when there are some, else
// later's points of the same indices.
void growSweptBox(ZUtils::Box& box, const ZUtils::Transform& x0, const ZUtils::Transform& x1, VectorSampler& now,
                  VectorSampler& later, const ZUtils::Vector* velocities, uint32_t n);

// Every side of a box that holds something moved out by r.
void padBox(ZUtils::Box& box, float r);

// What the world box of a points object (hair strands or particles) is read
// from. interpolate is the object's blending of two samples that hold as
// many points: it also allows the stored bounds to blend, and allows the
// points one frame later to stand for the motion where there are no
// velocities.
struct PointsBoxSource {
  const AlembicVoxel* voxel;
  const zabc::Abc::IP3fArrayProperty* positions;
  const zabc::Abc::IV3fArrayProperty* velocities;
  const zabc::Abc::IBox3dProperty* selfBounds;
  zabc::AbcA::TimeSamplingPtr timeSampling;
  uint64_t numSamples;
  const zabc::AbcGeom::IFloatGeomParam* widthParam;
  bool widthsAreDiameters;
  int interpolate;
  float widthScale;
};

// The world box at the file's current time: the archive's stored bounds
// when the bounds mode is 0 and the widths are stored and not scaled, else
// the points now and one frame later grown by the largest radius. Nothing
// counted is kept in the voxel: boxes are asked for on several threads.
ZUtils::Box& pointsBBox(const PointsBoxSource& source, ZUtils::Box& out);

}  // namespace pointreaders
