/*
 * Implements the voxel base's construction, its lent-build lookups and default answers, and the
 * free helpers the voxel kinds share: naming the parameter channels, reading an object's world
 * transform and sharing velocities as a map channel. Every constructor goes through the private
 * one, so an instance made from another voxel reads that voxel's name tables through its reference
 * members instead of learning its own. getVoxelTransform walks the xform links innermost first,
 * reading each local transform directly or through a per-time cache, and composes each outer one
 * after what it has so far. Named channels put vector parameters first, one each, then scalar
 * parameters packed three to a channel.
 */
#include "alembicmesh/file/alembic_voxel.h"

#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/file/samplers.h"
#include "alembicmesh/file/time_sampling.h"
#include "base/math/transform_interpolation.h"

AlembicVoxel::AlembicVoxel(AlembicMeshFile* ownerFile)
    : AlembicVoxel(ownerFile, std::make_shared<AlembicParamNames>()) {}

// constantGeometry and hasVelocities are copied because the instance learns nothing itself, and
// hasVelocities decides both the "velocity" name and addVelocityMapChannel.
AlembicVoxel::AlembicVoxel(AlembicMeshFile* ownerFile, const AlembicVoxel& sameObject)
    : AlembicVoxel(ownerFile, sameObject.names_) {
  constantGeometry = sameObject.constantGeometry;
  hasVelocities = sameObject.hasVelocities;
}

// The reference members are bound after names_ is set, since names_ is declared before them;
// reordering those declarations would bind them through an empty pointer.
AlembicVoxel::AlembicVoxel(AlembicMeshFile* ownerFile, std::shared_ptr<AlembicParamNames> names)
    : owner(ownerFile),
      constantGeometry(1),
      constantTransform(1),
      meshVoxel(nullptr),
      refCount(0),
      built(0),
      objectNumber(-1),
      materialBase(-1),
      vertexCount(0),
      previewObjectIndex(-1),
      hasVelocities(0),
      flagsWord(0),
      sharedSource(-1),
      sharers(-1),
      firstOfObject(-1),
      borrowedBuild(nullptr),
      builtTime(0.0),
      lent(nullptr),
      lends(false),
      names_(std::move(names)),
      uvSetNames(names_->uvSetNames),
      vectorParamNames(names_->vectorParamNames),
      scalarParamNames(names_->scalarParamNames) {}

AlembicVoxel::~AlembicVoxel() {
  // The file gives back every lent build before it deletes its voxels; the
  // entries of one that did not are no one's.
  while (Lent* l = lent) {
    lent = l->next;
    delete l;
  }
}

// The list is newest first, so the first match is the newest entry; times are compared for exact
// equality.
AlembicVoxel::Lent* AlembicVoxel::lentAt(double time) const {
  for (Lent* l = lent; l; l = l->next)
    if (l->time == time) return l;
  return nullptr;
}

AlembicVoxel::Lent* AlembicVoxel::lentEntry(const MeshVoxel* mv) const {
  for (Lent* l = lent; l; l = l->next)
    if (l->mv == mv) return l;
  return nullptr;
}

int AlembicVoxel::getNumMaterials() { return 1; }
int AlembicVoxel::getNumPrimitives() { return 0; }
ZUtils::CharString AlembicVoxel::getName() { return ZUtils::CharString(); }
ZUtils::CharString AlembicVoxel::getFullName() { return ZUtils::CharString(); }
int AlembicVoxel::getNumFaceSets() { return 0; }
ZUtils::CharString AlembicVoxel::getFaceSetName(int) { return ZUtils::CharString(); }

// Each header is tested as vector-like before scalar-like, so a name goes to one list at most;
// "velocity" is appended after the file's names, making it the last vector channel. A second call
// appends every name again.
void collectParamNames(AlembicVoxel* voxel, const zabc::Abc::ICompoundProperty& compound) {
  if (compound.valid()) {
    const size_t n = compound.getNumProperties();
    for (size_t i = 0; i < n; ++i) {
      const zabc::AbcA::PropertyHeader& h = compound.getPropertyHeader(i);
      if (isVectorGeomParam(h)) {
        voxel->vectorParamNames.append(ZUtils::CharString(h.getName().c_str()));
      } else if (isScalarGeomParam(h)) {
        voxel->scalarParamNames.append(ZUtils::CharString(h.getName().c_str()));
      }
    }
  }
  if (voxel->hasVelocities) voxel->vectorParamNames.append(ZUtils::CharString("velocity"));
}

void collectUvSetNames(AlembicVoxel* voxel, const zabc::Abc::ICompoundProperty& compound) {
  if (!compound.valid()) return;
  const size_t n = compound.getNumProperties();
  for (size_t i = 0; i < n; ++i) {
    const std::string& name = compound.getPropertyHeader(i).getName();
    // The "uv" prefix is case-sensitive; the sort below makes the UV set order independent of the
    // compound's property order.
    if (name.size() >= 2 && name[0] == 'u' && name[1] == 'v')
      voxel->uvSetNames.append(ZUtils::CharString(name.c_str()));
  }
  sortStringArray(voxel->uvSetNames.data, voxel->uvSetNames.count);
}

// For j below the vector count, first and count are left untouched. Example: 2 vector names and 5
// scalar names: j=2 gives first 0, count 3; j=3 gives first 3, left 2, count 2.
bool getColorChannelComponents(const AlembicVoxel* voxel, int j, int& first, int& count) {
  const int nv = voxel->vectorParamNames.count;
  if (j < nv) return false;
  first = 3 * (j - nv);
  const int left = voxel->scalarParamNames.count - first;
  count = left < 3 ? left : 3;
  return true;
}

ZUtils::CharString getColorChannelName(const AlembicVoxel* voxel, int j) {
  int first = 0, count = 0;
  if (!getColorChannelComponents(voxel, j, first, count)) return voxel->vectorParamNames[j];
  // With two packed scalars a and b the name is "r_a; g_b; ".
  static const char* const kPrefixes[3] = {"r_", "g_", "b_"};
  ZUtils::CharString name;
  for (int c = 0; c < count; ++c) {
    name += kPrefixes[c];
    name += voxel->scalarParamNames[first + c];
    name += "; ";
  }
  return name;
}

// Only the upper 3x3 block and row 3 are read; the matrix's fourth column is dropped.
ZUtils::TraceTransform copyTransformToFloat(const zabc::M44d& m) {
  ZUtils::TraceTransform t;
  for (int i = 0; i < 3; ++i) {
    t.m[i] = ZUtils::Vector(static_cast<float>(m[i][0]), static_cast<float>(m[i][1]), static_cast<float>(m[i][2]));
  }
  t.offset = ZUtils::TracePoint(m[3][0], m[3][1], m[3][2]);
  return t;
}

ZUtils::TraceTransform composeTransforms(const ZUtils::TraceTransform& x, const ZUtils::TraceTransform& in) {
  ZUtils::TraceTransform r;
  // Column c of the result is x.m times column c of in; the offset below is summed in double from
  // the float matrix.
  for (int c = 0; c < 3; ++c) r.m[c] = x.m * in.m[c];
  const ZUtils::TracePoint& o = in.offset;
  const ZUtils::Matrix& a = x.m;
  r.offset = ZUtils::TracePoint(double(a[0].x) * o.x + double(a[1].x) * o.y + double(a[2].x) * o.z + x.offset.x,
                                double(a[0].y) * o.x + double(a[1].y) * o.y + double(a[2].y) * o.z + x.offset.y,
                                double(a[0].z) * o.x + double(a[1].z) * o.y + double(a[2].z) * o.z + x.offset.z);
  return r;
}

namespace {

// An xform's local transform at time, blended between its samples.
AlembicXformCache::Local readLocalTransform(const zabc::AbcGeom::IXformSchema* xf, double time) {
  // Identity and not present: a missing xform or one without samples changes nothing in the chain.
  AlembicXformCache::Local r{false, false, ZUtils::TraceTransform(1)};
  if (!xf) return r;
  const size_t n = xf->getNumSamples();
  if (n < 1) return r;
  zabc::AbcA::index_t floorIndex = 0, ceilIndex = 0;
  const double blend = sampleTimeIndices(time, xf->getTimeSampling(), n, floorIndex, ceilIndex);
  zabc::AbcGeom::XformSample s0;
  // An unreadable sample counts as a transform without samples.
  if (!xf->get(s0, zabc::Abc::ISampleSelector(floorIndex))) return r;
  r.present = true;
  r.t = copyTransformToFloat(s0.getMatrix());
  // Blended between two samples, the xform stops the chain only when neither sample inherits.
  r.last = !s0.getInheritsXforms();
  if (blend != 0.0 && ceilIndex != floorIndex) {
    zabc::AbcGeom::XformSample s1;
    if (xf->get(s1, zabc::Abc::ISampleSelector(ceilIndex))) {
      const ZUtils::TraceTransform t1 = copyTransformToFloat(s1.getMatrix());
      r.t = ZUtils::interpolateTransform(r.t, t1, blend);
      r.last = !s0.getInheritsXforms() && !s1.getInheritsXforms();
    }
  }
  return r;
}

}  // namespace

ZUtils::TraceTransform& getVoxelTransform(const AlembicVoxel* voxel, ZUtils::TraceTransform& out, double time,
                                          AlembicXformCache* cache) {
  out = ZUtils::TraceTransform(1);
  // A cache made for another time is ignored, not refilled, so its entries stay valid for its own
  // time.
  if (cache && cache->time != time) cache = nullptr;
  for (const AlembicXformLink* link = voxel->transforms.innermost; link; link = link->outer) {
    const zabc::AbcGeom::IXformSchema* xf = link->xform.get();
    AlembicXformCache::Local read;
    const AlembicXformCache::Local* local = &read;
    if (cache) {
      auto found = cache->locals.find(xf);
      // Each xform is read once per cache; every later voxel below it reuses that entry.
      if (found == cache->locals.end()) found = cache->locals.emplace(xf, readLocalTransform(xf, time)).first;
      local = &found->second;
    } else {
      read = readLocalTransform(xf, time);
    }
    if (!local->present) continue;
    // The local transform goes on the left, so outer xforms apply after inner ones.
    out = composeTransforms(local->t, out);
    if (local->last) break;
  }
  return out;
}

int addVelocityMapChannel(const AlembicVoxel* voxel, MeshChannel& out, const MeshChannel& velocities) {
  if (!voxel->hasVelocities) return 0;
  // Only motion channels are shared; any other channel gives no map channel.
  if (velocities.id != MCH_VELOCITIES && velocities.id != MCH_HAIR_MOTION && velocities.id != MCH_PARTICLE_MOTION) {
    return 0;
  }
  const int number = voxel->owner->getChannelNumber("velocity");
  // Numbers from 100 on would give ids among the map triangles (2000 + k).
  if (number < 0 || number >= kMaxMapChannels) return 0;
  out.elementSize = velocities.elementSize;
  out.count = velocities.count;
  out.id = static_cast<uint16_t>(MCH_MAP_VERTICES + number);
  out.dependentId = velocities.dependentId;
  // The owning flag is cleared so the data is freed only through the velocity channel it came
  // from.
  out.flags = velocities.flags & ~static_cast<uint32_t>(MCF_OWNS_DATA);
  out.data = velocities.data;
  return 1;
}
