// Loading an archive: the walk from the top object down the object path,
// one voxel per geometry object of the subtree reached, then the per-file
// tables the voxel builders share.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "abc/abca/limits.h"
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
#include "text/shown_text.h"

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

uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// What a full build of a geometry object reads and makes before any
// refinement: the largest sample of every array below its schema
// (positions, indices and counts, normals, UVs, velocities, widths, every
// parameter's values and indices, creases), one element per stored point.
uint64_t buildElements(const zabc::Abc::ICompoundProperty& compound) {
  uint64_t total = 0;
  if (!compound.valid()) return 0;
  const size_t n = compound.getNumProperties();
  for (size_t i = 0; i < n; ++i) {
    const zabc::AbcA::PropertyHeader& h = compound.getPropertyHeader(i);
    if (h.isArray()) {
      total = saturatingAdd(total, largestSample(zabc::Abc::IArrayProperty(compound, h.getName())));
    } else if (h.isCompound()) {
      total = saturatingAdd(total, buildElements(zabc::Abc::ICompoundProperty(compound, h.getName())));
    }
  }
  return total;
}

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

// True when the object named inner is outer or lies below it.
bool holds(const std::string& outer, const std::string& inner) {
  // Asked of every instance on the way at each instance a replay meets: the
  // cheap tests first, the names' ends (where their levels differ) before
  // the whole compare.
  const size_t n = outer.size();
  if (inner.size() < n || (inner.size() > n && inner[n] != '/')) return false;
  if (n > 0 && inner[n - 1] != outer[n - 1]) return false;
  return std::memcmp(inner.data(), outer.data(), n) == 0;
}

// Whether the reader refuses instance child i of object wherever the walk
// meets it: its source is unreadable or missing, an instance itself, the
// top object or one of the instance's own ancestors in the stored tree.
// Such a refusal belongs to what the object holds. False for refusals that
// depend on the way the walk came (a cycle through the instances that led
// here, the depth reached), and when that cannot be told.
bool refusedWherever(const IObject& object, size_t i) {
  const zabc::AbcA::ObjectReaderPtr& parent = object.reader();
  if (!parent || !object.archiveReader() || i >= parent->getNumChildren()) return false;
  try {
    const zabc::AbcA::ObjectReaderPtr raw = parent->getChild(i);
    if (!raw) return false;
    const zabc::Abc::ICompoundProperty props(raw->getProperties());
    const zabc::Abc::IStringProperty source(props, ".instanceSource", zabc::kNoMatching);
    std::string path;
    if (!source.valid() || !source.get(path)) return true;
    zabc::AbcA::ObjectReaderPtr target = object.archiveReader()->getTop();
    for (size_t pos = 0; target && pos < path.size();) {
      size_t end = path.find('/', pos);
      if (end == std::string::npos) end = path.size();
      if (end > pos) {
        const long c = target->findChild(path.substr(pos, end - pos));
        if (c < 0) return true;
        target = target->getChild(static_cast<size_t>(c));
      }
      pos = end + 1;
    }
    if (!target) return false;
    if (target->getHeader().getMetaData().get("isInstance") == "1") return true;
    const std::string& targetName = target->getHeader().getFullName();
    return targetName == "/" || holds(targetName, raw->getHeader().getFullName());
  } catch (...) {
    return false;
  }
}

}  // namespace

// Instances let a small archive stand for an exponential number of objects
// (each level two instances of the level below). What an instance reaches
// is read and built once per load: the first walk of a stored object's
// subtree through an instance records what it found, and every later
// instance of it makes its voxels from that record, each a reference to the
// first voxel of its stored object (its own name, transforms and numbering,
// the object's readers and names shared). One load charges, for what it
// reaches through instances, the elements of every array of each stored
// geometry object once (a refined build twice what the refinement makes,
// four times as many per level), and a small cost per reference: each
// object walked, each object replayed and each voxel made. Past the budget
// the walk ends, keeping what it made. Thousands of instances of masters of
// a hundred thousand faces stay well inside it; at the budget's edge a
// load takes well under a second and 200 MB.
constexpr uint64_t kMaxInstancedElements = uint64_t(1) << 27;
// An object reached through an instance and walked through its readers.
constexpr uint64_t kWalkedObjectCost = 2048;
// An object replayed from the record of an earlier walk of it.
constexpr uint64_t kReplayedObjectCost = 64;
// A voxel made through an instance, besides its path: what it holds,
// counted in bytes (the voxel itself, its places in the file's list and in
// the load's tables; a loaded 15-level diamond holds about 510 bytes a
// voxel with its path of 66). Its transforms are one pointer to links
// shared by every voxel below the same xforms. Charged as much as a walk
// of an object through its readers, 100,000 references to a one-quad mesh
// passed the budget that 100,000 copies of it never meet; charged a copy
// of every level's transform and its path twice, the 131,071 voxels of a
// 16-level diamond (70 MB loaded) passed it too.
constexpr uint64_t kReferenceCost = 512;

// The state of one load: the path's tokenizer, the ancestor stack and the
// tables that find shared geometry and instanced subtrees.
struct AlembicLoader {
  struct Ancestor {
    const IObject* object;  // null for an object replayed from a record
    int xformState;         // 0 not tested yet, 1 an xform with samples, 2 anything else
    AlembicXformRef xform;
    size_t samples = 0;    // the xform's
    bool widened = false;  // its samples are in the file's time range
    // Once a voxel below it was made: the innermost link of the transforms
    // of an object right below it (its own xform's, when it has samples),
    // shared by every voxel below it, and whether one of them has more
    // than one sample.
    bool chained = false;
    const AlembicXformLink* chain = nullptr;
    bool animated = false;
  };
  // What a walk found at a stored object and below it, recorded inside
  // instanced subtrees: the object's transform, its voxel, and its children
  // (an instance child points at the record of its target).
  struct Subtree {
    std::string storedName;
    AlembicXformRef xform;
    size_t xformSamples = 0;
    AlembicVoxel* voxel = nullptr;
    struct Child {
      std::string name;
      std::string instanceName;  // the instance object's stored name, empty for other children
      std::shared_ptr<const Subtree> tree;
    };
    std::vector<Child> children;
    bool geometry = false;   // a voxel at it or below
    bool replayable = true;  // what it holds does not depend on the path that reached it
    size_t height = 0;       // the objects below it along its deepest path
  };
  typedef std::shared_ptr<Subtree> SubtreePtr;
  // What sharing knows of a voxel made by a walk, for the voxels made from it.
  struct SharingKey {
    bool hasDigest = false;
    Digest digest;
    std::string faceKey;
  };

  AlembicLoader(AlembicMeshFile* f, const std::string& path, const char* name)
      : file(f), tokens(path), archiveName(name) {}

  SubtreePtr walkObjectHierarchy(const IObject& object);
  AlembicVoxel* createVoxelsForObject(const IObject& object, bool instanced);
  // When the object's header matches OBJECT: the voxel of an object with
  // samples (its time range widened into the file's, counter raised), and
  // its face-set key when asked for; for an object reached through an
  // instance, the elements charged for it (else none). False when the
  // header does not match; true and no voxel when the charge would pass the
  // budget.
  template <class OBJECT, class VOXEL, bool FACE_SETS>
  bool makeVoxel(const IObject& object, uint32_t& counter, AlembicVoxel*& voxel, std::string* faceKey, bool instanced);
  // A voxel of the stored object of `of` at fullName, charged as a reference.
  AlembicVoxel* makeReference(const AlembicVoxel& of, const std::string& name, const std::string& fullName);
  void replay(const Subtree& tree, const std::string& name, std::string& path);
  // Adds cost to the budget; false (and said once) when that passes it.
  bool charge(uint64_t cost);
  // Charges the budget once per stored object with what a full build of it
  // reads and makes.
  template <class SCHEMA>
  bool chargeElements(const IObject& object, const SCHEMA& schema, bool refined);
  void resolveXform(Ancestor& a);
  // Says why reads failed while object (or its child of that name, when
  // not empty) was read.
  void reportReadErrors(const IObject& object, const std::string& child);
  void applyParentTransforms(AlembicVoxel* voxel);
  void widenTimeRange(const TimeSamplingPtr& ts, size_t numSamples);
  void shareGeometry(AlembicVoxel* voxel, const SharingKey& key);
  void sortVoxels();
  void assignObjectNumbers(uint32_t kindMask);
  void collectChannelNames(uint32_t kindMask);

  AlembicMeshFile* file;
  PathTokenizer tokens;
  bool pathDone = false;
  const char* archiveName;
  std::vector<Ancestor> stack;
  // The stored names of the instance objects on the way to the object
  // visited: a target holding one of them would lead back to it.
  std::vector<std::string> instanceLinks;
  // What the walk charged for what it reached through instances; past the
  // budget the walk ends, keeping what it made.
  uint64_t instancedElements = 0;
  bool budgetSpent = false;
  // Stored objects already charged for their build.
  std::unordered_set<std::string> charged;
  // The links of the transforms of every voxel this load makes.
  std::shared_ptr<AlembicXformLinks> links = std::make_shared<AlembicXformLinks>();
  // The first voxel of each stored object, by its full name, and its index.
  std::unordered_map<std::string, AlembicVoxel*> firstVoxelOf;
  std::unordered_map<const AlembicVoxel*, int> indexOfFirst;
  // Records of instanced subtrees by stored name, and how many walks are
  // recording now.
  std::unordered_map<std::string, SubtreePtr> subtrees;
  int recording = 0;
  std::unordered_map<const AlembicVoxel*, SharingKey> sharingKeys;
  // Per voxel of this load: the next voxel of the same properties digest
  // that owns its geometry (-1 none), and its face-set key.
  std::vector<int> nextSameDigest;
  std::vector<std::string> faceKeys;
};

bool AlembicLoader::charge(uint64_t cost) {
  if (budgetSpent) return false;
  instancedElements = saturatingAdd(instancedElements, cost);
  if (instancedElements <= kMaxInstancedElements) return true;
  budgetSpent = true;
  debugPrintf(
      "Alembic archive \"%s\" expands to more than %llu elements to read, build and place through its "
      "instances; the rest is not loaded\n",
      ztext::shownText(archiveName).c_str(), static_cast<unsigned long long>(kMaxInstancedElements));
  return false;
}

AlembicLoader::SubtreePtr AlembicLoader::walkObjectHierarchy(const IObject& object) {
  if (budgetSpent || !object.valid()) return nullptr;
  const bool instanced = object.isInstanceRoot() || object.isInstanceDescendant();
  std::string token;
  if (!pathDone && tokens.next(token)) {
    if (instanced && !charge(kWalkedObjectCost)) return nullptr;
    stack.push_back(Ancestor{&object, 0, AlembicXformRef()});
    const IObject child(object, token);
    reportReadErrors(object, token);
    walkObjectHierarchy(child);
    stack.pop_back();
    return nullptr;
  }
  pathDone = true;
  const bool root = object.isInstanceRoot();
  std::string instanceName;
  if (root) {
    instanceName = object.getInstanceProxy().getHeader().getFullName();
    // A target walked before is made again from its record, without its readers.
    const auto found = subtrees.find(object.getHeader().getFullName());
    if (found != subtrees.end() && stack.size() + found->second->height <= zabc::AbcA::kMaxGroupDepth) {
      std::string path = object.getFullName();
      instanceLinks.push_back(instanceName);
      replay(*found->second, object.getName(), path);
      instanceLinks.pop_back();
      return found->second;
    }
  }
  if (instanced && !charge(kWalkedObjectCost)) return nullptr;
  SubtreePtr node;
  if (root || recording > 0) {
    node = std::make_shared<Subtree>();
    node->storedName = object.getHeader().getFullName();
    ++recording;
  }
  if (root) instanceLinks.push_back(instanceName);
  stack.push_back(Ancestor{&object, 0, AlembicXformRef()});
  AlembicVoxel* voxel = createVoxelsForObject(object, instanced);
  reportReadErrors(object, std::string());
  if (node) {
    node->voxel = voxel;
    node->geometry = voxel != nullptr;
  }
  const size_t n = object.getNumChildren();
  for (size_t i = 0; i < n && !budgetSpent; ++i) {
    const zabc::AbcA::ObjectHeader& h = object.getChildHeader(i);
    const IObject child(object, h.getName());
    reportReadErrors(object, h.getName());
    const SubtreePtr sub = walkObjectHierarchy(child);
    if (!node) continue;
    if (!sub) {
      // A child refused for its depth or as an instance cycle might be
      // read along another path; one refused wherever it is met is part of
      // the record, and replays as the refusal it is.
      if (!child.valid() && (stack.size() >= zabc::AbcA::kMaxGroupDepth ||
                             (h.getMetaData().get("isInstance") == "1" && !refusedWherever(object, i))))
        node->replayable = false;
      continue;
    }
    std::string childInstance;
    if (child.isInstanceRoot())
      childInstance = object.getHeader().getFullName() == "/" ? "/" + h.getName()
                                                              : object.getHeader().getFullName() + "/" + h.getName();
    node->children.push_back(Subtree::Child{h.getName(), std::move(childInstance), sub});
    node->geometry = node->geometry || sub->geometry;
    node->replayable = node->replayable && sub->replayable;
    node->height = std::max(node->height, sub->height + 1);
  }
  if (node) {
    --recording;
    if (node->geometry) {
      resolveXform(stack.back());
      node->xform = stack.back().xform;
      node->xformSamples = stack.back().samples;
    }
    if (node->replayable && !budgetSpent) subtrees.emplace(node->storedName, node);
  }
  stack.pop_back();
  if (root) instanceLinks.pop_back();
  return node;
}

void AlembicLoader::replay(const Subtree& tree, const std::string& name, std::string& path) {
  if (!charge(kReplayedObjectCost)) return;
  // Its time range was widened when it was recorded.
  stack.push_back(Ancestor{nullptr, tree.xform ? 1 : 2, tree.xform, tree.xformSamples, true});
  if (tree.voxel) makeReference(*tree.voxel, name, path);
  for (const Subtree::Child& c : tree.children) {
    if (budgetSpent) break;
    if (!c.tree->geometry) continue;
    if (!c.instanceName.empty()) {
      // As a walk would: a target holding an instance on the way here is a cycle.
      bool cycle = false;
      for (const std::string& link : instanceLinks) cycle = cycle || holds(c.tree->storedName, link);
      if (cycle) continue;
      instanceLinks.push_back(c.instanceName);
    }
    const size_t keep = path.size();
    path += '/';
    path += c.name;
    replay(*c.tree, c.name, path);
    path.resize(keep);
    if (!c.instanceName.empty()) instanceLinks.pop_back();
  }
  stack.pop_back();
}

AlembicVoxel* AlembicLoader::makeReference(const AlembicVoxel& of, const std::string& name,
                                           const std::string& fullName) {
  // Its transforms are links shared with the voxels below the same xforms,
  // made once per replayed object (charged with it).
  if (!charge(kReferenceCost + fullName.size())) return nullptr;
  AlembicVoxel* voxel = of.makeInstance(name, fullName);
  if (!voxel) return nullptr;
  if (of.firstOfObject >= 0) {
    voxel->firstOfObject = of.firstOfObject;
  } else {
    const auto at = indexOfFirst.find(&of);
    if (at != indexOfFirst.end()) voxel->firstOfObject = at->second;
  }
  // Its first voxel's builds are lent to it: kept whole when let go, the
  // first of them too, for instances built after their master.
  if (AlembicVoxel* first = file->voxelAt(voxel->firstOfObject)) first->lends = true;
  const uint32_t kind = voxel->getFlags();
  ++(kind & kAlembicKindMesh ? file->meshCount_ : kind & kAlembicKindHair ? file->curvesCount_ : file->pointsCount_);
  try {
    if (file->applyTransforms_) applyParentTransforms(voxel);
    if (file->shareGeometry_ != 0) {
      // Keyed by the first voxel of the object: of may be a reference too.
      const auto found = sharingKeys.find(of.firstOfObject >= 0 ? file->voxelAt(of.firstOfObject) : &of);
      if (found != sharingKeys.end()) shareGeometry(voxel, found->second);
    }
    file->appendVoxel(voxel);
  } catch (...) {
    delete voxel;
    throw;
  }
  return voxel;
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
  if (!charged.insert(object.getHeader().getFullName()).second) return true;
  uint64_t elements = buildElements(schema);
  if (refined) {
    SubdivSettings settings;
    file->copySubdivSettings(settings);
    elements = saturatingAdd(elements, elements);
    for (uint32_t level = 0; level < settings.level && elements <= kMaxInstancedElements; ++level) elements *= 4;
  }
  return charge(elements);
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

AlembicVoxel* AlembicLoader::createVoxelsForObject(const IObject& object, bool instanced) {
  if (instanced) {
    // Another voxel of the stored object: a reference to it.
    const auto found = firstVoxelOf.find(object.getHeader().getFullName());
    if (found != firstVoxelOf.end()) return makeReference(*found->second, object.getName(), object.getFullName());
  }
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
  if (!voxel) return nullptr;
  try {
    if (file->applyTransforms_) applyParentTransforms(voxel);
    if (sharing) {
      SharingKey k;
      zabc::Util::Digest d;
      if (object.getPropertiesHash(d)) {
        k.hasDigest = true;
        std::memcpy(k.digest.words, d.d, sizeof k.digest.words);
        k.faceKey = std::move(faceKey);
      }
      shareGeometry(voxel, k);
      sharingKeys.emplace(voxel, std::move(k));
    }
    file->appendVoxel(voxel);
  } catch (...) {
    delete voxel;
    throw;
  }
  const auto first = firstVoxelOf.emplace(object.getHeader().getFullName(), voxel);
  if (first.second) {
    indexOfFirst.emplace(voxel, file->voxels_.count - 1);
  } else if (!instanced) {
    // The stored object itself, walked after an instance of it: its builds
    // borrow the first voxel's too, as every instance's do.
    const auto at = indexOfFirst.find(first.first->second);
    if (at != indexOfFirst.end()) {
      voxel->firstOfObject = at->second;
      first.first->second->lends = true;
    }
  }
  return voxel;
}

void AlembicLoader::resolveXform(Ancestor& a) {
  if (a.xformState != 0) return;
  // Tested once per ancestor, however many voxels lie below it.
  a.xformState = 2;
  if (!AbcGeom::IXform::matches(a.object->getHeader())) return;
  const AbcGeom::IXform xf(*a.object, zabc::kWrapExisting);
  if (xf.valid() && xf.getSchema().getNumSamples() > 0) {
    a.xform = std::make_shared<const AbcGeom::IXformSchema>(xf.getSchema());
    a.samples = a.xform->getNumSamples();
    a.xformState = 1;
  }
}

void AlembicLoader::applyParentTransforms(AlembicVoxel* voxel) {
  // Each ancestor is taken in once, after the one above it, when the first
  // voxel below it is made: a voxel deep in instances then costs a pointer
  // to its transforms, not a copy of every level's nor a look at each.
  size_t k = stack.size();
  while (k > 0 && !stack[k - 1].chained) --k;
  for (; k < stack.size(); ++k) {
    Ancestor& a = stack[k];
    resolveXform(a);
    if (k > 0) {
      a.chain = stack[k - 1].chain;
      a.animated = stack[k - 1].animated;
    }
    if (a.xformState == 1) {
      links->push_back(AlembicXformLink{a.xform, a.chain});
      a.chain = &links->back();
      a.animated = a.animated || a.samples > 1;
      if (!a.widened) widenTimeRange(a.xform->getTimeSampling(), a.samples);
      a.widened = true;
    }
    a.chained = true;
  }
  if (stack.empty() || !stack.back().chain) return;
  voxel->transforms.links = links;
  voxel->transforms.innermost = stack.back().chain;
  if (stack.back().animated) voxel->constantTransform = 0;
}

void AlembicLoader::shareGeometry(AlembicVoxel* voxel, const SharingKey& sharing) {
  if (!sharing.hasDigest) return;
  const Digest& key = sharing.digest;
  const std::string& faceKey = sharing.faceKey;
  const int self = file->voxels_.count;
  if (nextSameDigest.size() < static_cast<size_t>(self) + 1) {
    nextSameDigest.resize(static_cast<size_t>(self) + 1, -1);
    faceKeys.resize(static_cast<size_t>(self) + 1);
  }
  HashMap<Digest, int>::Iterator it = file->digestMap_.find(key);
  if (it == file->digestMap_.end()) {
    file->digestMap_.insert(key, self);
    faceKeys[self] = faceKey;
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
  faceKeys[self] = faceKey;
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
    if (v->firstOfObject >= 0) v->firstOfObject = newIndex[v->firstOfObject];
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
  // Voxels of one stored object share their names: the first of them
  // numbers them all.
  std::unordered_set<const AlembicParamNames*> seen;
  for (int i = 0; i < list.count; ++i) {
    AlembicVoxel* v = list[i];
    if (!(v->getFlags() & kindMask)) continue;
    if (!seen.insert(v->paramNames()).second) continue;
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
