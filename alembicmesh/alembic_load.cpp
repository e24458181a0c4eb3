// Loading an archive: the walk from the top object down the object path,
// one voxel per geometry object of the subtree reached, then the per-file
// tables the voxel builders share.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "abc/factory/i_factory.h"
#include "abc/geom/curves.h"
#include "abc/geom/points.h"
#include "abc/geom/poly_mesh.h"
#include "abc/geom/subd.h"
#include "abc/geom/xform.h"
#include "alembicmesh/build/alembic_hair.h"
#include "alembicmesh/build/alembic_mesh.h"
#include "alembicmesh/build/alembic_particle.h"
#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/file/alembic_voxel.h"
#include "alembicmesh/file/mesh_sets_data.h"
#include "alembicmesh/preview/alembic_preview.h"
#include "base/debug_printf.h"
#include "base/path_utils.h"

using zabc::Abc::IObject;
using zabc::AbcA::TimeSamplingPtr;
namespace AbcGeom = zabc::AbcGeom;

namespace {

const char kPathDelimiters[] = "/|\"";

// Splits a path like strtok with the three delimiters (runs of delimiters
// separate, no empty tokens), but with state of its own.
class PathTokenizer {
 public:
  explicit PathTokenizer(std::string path) : path_(std::move(path)), pos_(0) {}
  bool next(std::string& token) {
    const size_t start = path_.find_first_not_of(kPathDelimiters, pos_);
    if (start == std::string::npos) {
      pos_ = path_.size();
      return false;
    }
    size_t end = path_.find_first_of(kPathDelimiters, start);
    if (end == std::string::npos) end = path_.size();
    token.assign(path_, start, end - start);
    pos_ = end;
    return true;
  }

 private:
  std::string path_;
  size_t pos_;
};

// What sharing knows of a face set list: names and the content keys of
// every sample of every face list, in order. Equal texts mean equal sets.
template <class SCHEMA>
std::string faceSetKey(const SCHEMA& schema) {
  std::string key;
  std::vector<std::string> names;
  schema.getFaceSetNames(names);
  for (const std::string& name : names) {
    key += name;
    key.push_back('\0');
    const AbcGeom::IFaceSet fs = schema.getFaceSet(name);
    if (!fs.valid()) {
      key += "!";
      continue;
    }
    const zabc::Abc::IInt32ArrayProperty& faces = fs.getSchema().getFacesProperty();
    const size_t n = faces.getNumSamples();
    key.append(reinterpret_cast<const char*>(&n), sizeof n);
    for (size_t i = 0; i < n; ++i) {
      zabc::AbcA::ArraySampleKey k;
      if (faces.getKey(k, zabc::Abc::ISampleSelector(i))) {
        key.append(reinterpret_cast<const char*>(&k.numBytes), sizeof k.numBytes);
        key.append(reinterpret_cast<const char*>(k.digest), sizeof k.digest);
        continue;
      }
      zabc::AbcA::ArraySamplePtr s;
      static_cast<const zabc::Abc::IArrayProperty&>(faces).get(s, zabc::Abc::ISampleSelector(i));
      if (!s) {
        key += "?";
        continue;
      }
      const uint64_t bytes = s->numBytes();
      key.append(reinterpret_cast<const char*>(&bytes), sizeof bytes);
      if (bytes) key.append(static_cast<const char*>(s->getData()), static_cast<size_t>(bytes));
    }
    key.push_back('\0');
  }
  return key;
}

// Samples looked at for the largest one of an array.
constexpr size_t kMaxSamplesExamined = size_t(1) << 16;

// The most elements any sample of the array holds (of its first
// kMaxSamplesExamined), read from the samples' dimensions.
uint64_t largestSample(const zabc::Abc::IArrayProperty& array) {
  if (!array.valid()) return 0;
  const size_t n = array.isConstant() ? std::min<size_t>(array.getNumSamples(), 1) : array.getNumSamples();
  uint64_t most = 0;
  for (size_t i = 0; i < n && i < kMaxSamplesExamined; ++i) {
    zabc::AbcA::Dimensions dims;
    if (array.getDimensions(dims, zabc::Abc::ISampleSelector(static_cast<zabc::AbcA::index_t>(i))))
      most = std::max(most, dims.numPoints());
  }
  return most;
}

// What a full build of the schema makes, before any refinement: its
// vertices and its face corners (which bound its triangles), strand
// counts or points, each from its largest sample.
uint64_t buildElements(const AbcGeom::IMeshSchemaCommon& s) {
  return largestSample(s.getPositionsProperty()) + largestSample(s.getFaceIndicesProperty());
}
uint64_t buildElements(const AbcGeom::ICurvesSchema& s) {
  return largestSample(s.getPositionsProperty()) + largestSample(s.getNumVerticesProperty());
}
uint64_t buildElements(const AbcGeom::IPointsSchema& s) { return largestSample(s.getPositionsProperty()); }

// Whether a full build of a voxel of the kind refines it at the file's settings.
template <class VOXEL>
bool refinedWhenBuilt(const AlembicMeshFile*) {
  return false;
}
template <>
bool refinedWhenBuilt<AlembicPolyMesh>(const AlembicMeshFile* file) {
  return AlembicPolyMesh::refinesBuilds(file);
}
template <>
bool refinedWhenBuilt<AlembicSubdMesh>(const AlembicMeshFile* file) {
  return AlembicSubdMesh::refinesBuilds(file);
}

uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

// Instances let a small archive stand for an exponential number of objects
// (each level two instances of the level below): however the instance graph
// is shaped, one load expands at most this many objects through instances.
// Thousands of instances of masters of a few dozen objects stay well
// inside it; walking that many takes under half a second.
constexpr size_t kMaxInstancedObjects = size_t(1) << 16;

// Each object reached through an instance is built again in full for its
// own voxel, however small the archive: the full builds of all of them
// together make at most this many vertices and face corners (about five
// seconds of building). A refined build counts twice what the refinement
// makes, four times as many elements per level, as refining costs about as
// much again as building. Thousands of instances of a few masters of some
// thousand faces each stay inside it. The preview draws every instance of
// an object from one build.
constexpr uint64_t kMaxInstancedElements = uint64_t(1) << 27;

// The state of one load: the path's tokenizer, the ancestor stack and the
// tables that find shared geometry.
struct AlembicLoader {
  struct Ancestor {
    const IObject* object;
    int xformState;  // 0 not tested yet, 1 an xform with samples, 2 anything else
    AlembicXformRef xform;
  };

  AlembicLoader(AlembicMeshFile* f, const std::string& path, const char* name)
      : file(f), tokens(path), archiveName(name) {}

  void walkObjectHierarchy(const IObject& object);
  void createVoxelsForObject(const IObject& object, bool instanced);
  // When the object's header matches OBJECT: the voxel of an object with
  // samples (its time range widened into the file's, counter raised), and
  // its face-set key when asked for; for an object reached through an
  // instance, the elements charged for it (else none). False when the
  // header does not match; true and no voxel when the charge would pass the
  // budget.
  template <class OBJECT, class VOXEL, bool FACE_SETS>
  bool makeVoxel(const IObject& object, uint32_t& counter, AlembicVoxel*& voxel, std::string* faceKey, bool instanced);
  // Charges the budget with what a full build of an object reached through
  // an instance makes; false (and said once) when that passes the budget.
  template <class SCHEMA>
  bool chargeElements(const IObject& object, const SCHEMA& schema, bool refined);
  // Says why reads failed while object (or its child of that name, when
  // not empty) was read.
  void reportReadErrors(const IObject& object, const std::string& child);
  void applyParentTransforms(AlembicVoxel* voxel);
  void widenTimeRange(const TimeSamplingPtr& ts, size_t numSamples);
  void shareGeometry(AlembicVoxel* voxel, const IObject& object, std::string faceKey);
  void sortVoxels();
  void assignObjectNumbers(uint32_t kindMask);
  void collectChannelNames(uint32_t kindMask);

  AlembicMeshFile* file;
  PathTokenizer tokens;
  const char* archiveName;
  std::vector<Ancestor> stack;
  // Objects reached through an instance so far; past the budget the walk
  // ends, keeping what it made.
  size_t instancedObjects = 0;
  uint64_t instancedElements = 0;
  bool budgetSpent = false;
  // Elements of one full build, by the stored object's full name: the
  // instances of a master read its sizes once.
  std::unordered_map<std::string, uint64_t> elementsOf;
  // Per voxel of this load: the next voxel of the same properties digest
  // that owns its geometry (-1 none), and its face-set key.
  std::vector<int> nextSameDigest;
  std::vector<std::string> faceKeys;
};

void AlembicLoader::walkObjectHierarchy(const IObject& object) {
  if (budgetSpent || !object.valid()) return;
  const bool instanced = object.isInstanceRoot() || object.isInstanceDescendant();
  if (instanced && ++instancedObjects > kMaxInstancedObjects) {
    budgetSpent = true;
    debugPrintf(
        "Alembic archive \"%s\" expands to more than %zu objects through its instances; the rest is not "
        "loaded\n",
        archiveName, kMaxInstancedObjects);
    return;
  }
  stack.push_back(Ancestor{&object, 0, AlembicXformRef()});
  std::string token;
  if (tokens.next(token)) {
    const IObject child(object, token);
    reportReadErrors(object, token);
    walkObjectHierarchy(child);
  } else {
    createVoxelsForObject(object, instanced);
    reportReadErrors(object, std::string());
    const size_t n = object.getNumChildren();
    for (size_t i = 0; i < n && !budgetSpent; ++i) {
      const std::string& name = object.getChildHeader(i).getName();
      const IObject child(object, name);
      reportReadErrors(object, name);
      walkObjectHierarchy(child);
    }
  }
  stack.pop_back();
}

void AlembicLoader::reportReadErrors(const IObject& object, const std::string& child) {
  if (!file->readErrors_.pending()) return;
  const std::string& name = object.getFullName();
  file->readErrors_.report(child.empty() ? name : name == "/" ? "/" + child : name + "/" + child);
}

void AlembicLoader::widenTimeRange(const TimeSamplingPtr& ts, size_t numSamples) {
  if (!ts || numSamples < 1) return;
  const double first = ts->getSampleTime(0);
  const double last = ts->getSampleTime(static_cast<zabc::AbcA::index_t>(numSamples - 1));
  if (first < file->startTime_) file->startTime_ = first;
  if (last > file->endTime_) file->endTime_ = last;
}

template <class SCHEMA>
bool AlembicLoader::chargeElements(const IObject& object, const SCHEMA& schema, bool refined) {
  const std::string& stored = object.getHeader().getFullName();
  auto found = elementsOf.find(stored);
  if (found == elementsOf.end()) found = elementsOf.emplace(stored, buildElements(schema)).first;
  uint64_t elements = found->second;
  if (refined) {
    SubdivSettings settings;
    file->copySubdivSettings(settings);
    elements *= 2;
    for (uint32_t level = 0; level < settings.level && elements <= kMaxInstancedElements; ++level) elements *= 4;
  }
  instancedElements = saturatingAdd(instancedElements, elements);
  if (instancedElements <= kMaxInstancedElements) return true;
  budgetSpent = true;
  debugPrintf(
      "Alembic archive \"%s\" expands to more than %llu vertices and face corners to build through its "
      "instances; the rest is not loaded\n",
      archiveName, static_cast<unsigned long long>(kMaxInstancedElements));
  return false;
}

template <class OBJECT, class VOXEL, bool FACE_SETS>
bool AlembicLoader::makeVoxel(const IObject& object, uint32_t& counter, AlembicVoxel*& voxel, std::string* faceKey,
                              bool instanced) {
  if (!OBJECT::matches(object.getHeader())) return false;
  const OBJECT wrapped(object, zabc::kWrapExisting);
  if (!wrapped.valid()) return true;
  const size_t n = wrapped.getSchema().getNumSamples();
  if (n < 1) return true;
  if (instanced && !chargeElements(object, wrapped.getSchema(), refinedWhenBuilt<VOXEL>(file))) return true;
  widenTimeRange(wrapped.getSchema().getTimeSampling(), n);
  if constexpr (FACE_SETS) {
    if (faceKey) *faceKey = faceSetKey(wrapped.getSchema());
  }
  ++counter;
  voxel = new VOXEL(file, wrapped);
  return true;
}

void AlembicLoader::createVoxelsForObject(const IObject& object, bool instanced) {
  AlembicVoxel* voxel = nullptr;
  std::string faceKey;
  const bool sharing = file->shareGeometry_ != 0;
  std::string* key = sharing ? &faceKey : nullptr;
  // The first kind whose schema the object matches decides, with or without a voxel.
  if (!makeVoxel<AbcGeom::IPolyMesh, AlembicPolyMesh, true>(object, file->meshCount_, voxel, key, instanced) &&
      !makeVoxel<AbcGeom::ISubD, AlembicSubdMesh, true>(object, file->meshCount_, voxel, key, instanced) &&
      !makeVoxel<AbcGeom::ICurves, AlembicHair, false>(object, file->curvesCount_, voxel, key, instanced)) {
    makeVoxel<AbcGeom::IPoints, AlembicParticle, false>(object, file->pointsCount_, voxel, key, instanced);
  }
  if (!voxel) return;
  try {
    if (file->applyTransforms_) applyParentTransforms(voxel);
    if (sharing) shareGeometry(voxel, object, std::move(faceKey));
    file->appendVoxel(voxel);
  } catch (...) {
    delete voxel;
    throw;
  }
}

void AlembicLoader::applyParentTransforms(AlembicVoxel* voxel) {
  for (size_t k = stack.size(); k-- > 0;) {
    Ancestor& a = stack[k];
    if (a.xformState == 0) {
      // Tested once per ancestor, however many voxels lie below it.
      a.xformState = 2;
      if (AbcGeom::IXform::matches(a.object->getHeader())) {
        const AbcGeom::IXform xf(*a.object, zabc::kWrapExisting);
        if (xf.valid() && xf.getSchema().getNumSamples() > 0) {
          a.xform = std::make_shared<const AbcGeom::IXformSchema>(xf.getSchema());
          a.xformState = 1;
        }
      }
    }
    if (a.xformState != 1) continue;
    const size_t n = a.xform->getNumSamples();
    voxel->transforms.append(a.xform);
    if (n > 1) voxel->constantTransform = 0;
    widenTimeRange(a.xform->getTimeSampling(), n);
  }
}

void AlembicLoader::shareGeometry(AlembicVoxel* voxel, const IObject& object, std::string faceKey) {
  zabc::Util::Digest d;
  if (!object.getPropertiesHash(d)) return;
  Digest key;
  std::memcpy(key.words, d.d, sizeof key.words);
  const int self = file->voxels_.count;
  if (nextSameDigest.size() < static_cast<size_t>(self) + 1) {
    nextSameDigest.resize(static_cast<size_t>(self) + 1, -1);
    faceKeys.resize(static_cast<size_t>(self) + 1);
  }
  HashMap<Digest, int>::Iterator it = file->digestMap_.find(key);
  if (it == file->digestMap_.end()) {
    file->digestMap_.insert(key, self);
    faceKeys[self] = std::move(faceKey);
    return;
  }
  // Equal properties with other face sets would lose this object's own
  // materials: such an object keeps its geometry and joins the chain.
  int last = -1;
  for (int c = *it.value(); c >= 0; c = nextSameDigest[c]) {
    if (faceKeys[c] == faceKey) {
      voxel->sharedSource = c;
      voxel->setFlagBits(kVoxelFlagSharesGeometry);
      file->voxels_[c]->sharers.append(self);
      return;
    }
    last = c;
  }
  nextSameDigest[last] = self;
  faceKeys[self] = std::move(faceKey);
}

void AlembicLoader::sortVoxels() {
  Table<AlembicVoxel*>& list = file->voxels_;
  const int n = list.count;
  if (n < 2) return;
  std::vector<ZUtils::CharString> names(static_cast<size_t>(n));
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    names[i] = list[i]->getFullName();
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&names](int a, int b) {
    if (ZUtils::CharString::less(names[a], names[b])) return true;
    if (ZUtils::CharString::less(names[b], names[a])) return false;
    return a < b;
  });
  // Sharing was recorded as positions in walk order: move them along.
  std::vector<int> newIndex(static_cast<size_t>(n));
  std::vector<AlembicVoxel*> moved(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    newIndex[order[i]] = i;
    moved[i] = list[order[i]];
  }
  for (int i = 0; i < n; ++i) {
    AlembicVoxel* v = moved[i];
    list[i] = v;
    if (v->sharedSource >= 0) v->sharedSource = newIndex[v->sharedSource];
    for (int k = 0; k < v->sharers.count; ++k) v->sharers[k] = newIndex[v->sharers[k]];
  }
  for (HashMap<Digest, int>::Iterator it = file->digestMap_.begin(); it != file->digestMap_.end(); ++it) {
    *it.value() = newIndex[*it.value()];
  }
}

void AlembicLoader::assignObjectNumbers(uint32_t kindMask) {
  Table<AlembicVoxel*>& list = file->voxels_;
  for (int i = 0; i < list.count; ++i) {
    AlembicVoxel* v = list[i];
    if (!(v->getFlags() & kindMask) || (v->getFlagsWord() & kVoxelFlagSharesGeometry)) continue;
    v->materialBase = static_cast<int32_t>(file->materialCounter_);
    file->materialCounter_ += static_cast<uint32_t>(v->getNumMaterials());
    ++file->objectCounter_;
    v->objectNumber = static_cast<int32_t>(file->objectCounter_);
    const uint32_t uvSets = static_cast<uint32_t>(v->getNumUvSets());
    if (uvSets > file->maxUvSetCount_) file->maxUvSetCount_ = uvSets;
  }
  // Sharers copy from their source, which sorting may have put after them.
  for (int i = 0; i < list.count; ++i) {
    AlembicVoxel* v = list[i];
    if (!(v->getFlags() & kindMask) || !(v->getFlagsWord() & kVoxelFlagSharesGeometry)) continue;
    const AlembicVoxel* src = file->voxelAt(v->sharedSource);
    if (!src) continue;
    v->objectNumber = src->objectNumber;
    v->materialBase = src->materialBase;
  }
}

void AlembicLoader::collectChannelNames(uint32_t kindMask) {
  Table<AlembicVoxel*>& list = file->voxels_;
  for (int i = 0; i < list.count; ++i) {
    AlembicVoxel* v = list[i];
    if (!(v->getFlags() & kindMask)) continue;
    const int n = v->getNumNamedChannels();
    for (int j = 0; j < n; ++j) {
      const ZUtils::CharString name = getColorChannelName(v, j);
      if (name.empty() || file->channelMap_.contains(name.ptr())) continue;
      file->channelMap_.insert(name.ptr(), static_cast<int>(file->maxUvSetCount_) + file->channelNames_.count);
      file->channelNames_.append(name);
    }
  }
}

int AlembicMeshFile::load(const char* fileName, const char* objectPath) {
  if (!fileName || !ZUtils::fileExists(fileName)) return 0;
  try {
    clearForLoad();
    return loadArchive(fileName, objectPath ? objectPath : "");
  } catch (...) {
    try {
      clearForLoad();
    } catch (...) {
    }
    return 0;
  }
}

int AlembicMeshFile::loadArchive(const char* fileName, const char* objectPath) {
  meshSets_.clear();
  zabc::AbcCoreFactory::IFactory factory;
  zabc::AbcCoreFactory::IFactory::CoreType core;
  // The archive reader opens files itself: it gets the name the file layer
  // would open, not the scene's backslash form.
  const ZUtils::CharString systemName = ZUtils::systemPath(fileName);
  zabc::Abc::IArchive archive = factory.getArchive(systemName.ptr(), core);
  // Why the archive or a part of it is unreadable goes to the debugger
  // output, as the walk and the builds meet it.
  readErrors_.start(archive, systemName.ptr());
  if (archive.valid()) {
    const IObject top = archive.getTop();
    std::string path(objectPath);
    if (path.compare(0, 4, "ABC/") != 0) path = "ABC/" + path;
    AlembicLoader loader(this, path, fileName);
    std::string first;
    loader.tokens.next(first);  // names the top object; not compared
    loader.walkObjectHierarchy(top);

    if (startTime_ <= endTime_) timeOffset_ = static_cast<float>(-startTime_ * static_cast<double>(fps_));
    if (sortVoxels_) loader.sortVoxels();
    if (voxels_.count > 0) {
      AlembicPreview* preview = new AlembicPreview(this);
      try {
        appendVoxel(preview);
      } catch (...) {
        delete preview;
        throw;
      }
    }
    loader.assignObjectNumbers(kAlembicKindMesh);
    loader.assignObjectNumbers(kAlembicKindHair);
    loader.assignObjectNumbers(kAlembicKindParticles);
    loader.collectChannelNames(kAlembicKindMesh);
    loader.collectChannelNames(kAlembicKindHair);
    loader.collectChannelNames(kAlembicKindParticles);
    buildMeshSets(this);
    readErrors_.report(std::string());
    // An archive that became unreadable during the load (its HDF5 reader
    // ended) fails as its next load will, not with what arrived before.
    if (readErrors_.lost()) {
      clearForLoad();
      return 0;
    }
  }
  return voxels_.count > 0 ? 1 : 0;
}
