/*
 * Keeps the names behind a mesh file's numbered sets: UV map and channel names in tables by
 * position, and material-id names in a hash map keyed by id. buildMeshSets fills the store after a
 * load, numbering mesh (or face set), hair and particle objects from 0, then adding UV map and
 * channel names. serialize works in two passes, one for the size and one into the buffer, and both
 * read names through getSetName.
 */
#include "alembicmesh/file/mesh_sets_data.h"

#include <cstdio>
#include <cstring>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/file/alembic_voxel.h"

namespace ZUtils {

DefaultMeshSetsData::DefaultMeshSetsData() : cursorId_(-100), uvNames_(100), channelNames_(100) {
  cursor_ = idNames_.end();
}

DefaultMeshSetsData::~DefaultMeshSetsData() {
  channelNames_.freeMem();
  uvNames_.freeMem();
}

int DefaultMeshSetsData::getNumSets(int kind) {
  switch (kind) {
    case 0: return uvNames_.count;
    case 1: return channelNames_.count;
    case 2: return idNames_.getCount();
    default: return 0;
  }
}

void DefaultMeshSetsData::setNumSets(int kind, int count) {
  // Kind 2 has no count of its own, since its size is the number of ids added, so it is ignored
  // here like any unknown kind or a negative count.
  Table<CharString>* t = kind == 0 ? &uvNames_ : kind == 1 ? &channelNames_ : nullptr;
  if (!t || count < 0) return;
  const int old = t->count;
  t->resize(count);
  // Entries past the old count may hold names of an earlier, longer list.
  for (int i = old; i < count; ++i) (*t)[i] = CharString();
}

const char* DefaultMeshSetsData::getSetName(int kind, int index) {
  if (kind == 0 || kind == 1) {
    Table<CharString>& t = kind == 0 ? uvNames_ : channelNames_;
    if (index < 0 || index >= t.count || t[index].empty()) return nullptr;
    return t[index].ptr();
  }
  if (kind == 2) {
    HashMap<int, CharString>::Iterator it = idNames_.find(index);
    if (it == idNames_.end() || it.value()->empty()) return nullptr;
    return it.value()->ptr();
  }
  return nullptr;
}

void DefaultMeshSetsData::setSetName(int kind, int index, const char* name) {
  if (kind == 0 || kind == 1) {
    Table<CharString>& t = kind == 0 ? uvNames_ : channelNames_;
    if (index < 0 || index >= t.count) return;
    t[index] = CharString(name);
    return;
  }
  if (kind == 2) {
    if (idNames_.contains(index)) return;
    idNames_.insert(index, CharString(name));
  }
}

void DefaultMeshSetsData::addIdName(int id, const CharString& name) {
  if (idNames_.contains(id)) return;
  idNames_.insert(id, name);
}

void DefaultMeshSetsData::addUvMapNames(int n) {
  // Names are appended after any already present: with two names and n = 3, the list ends with
  // those two, then uvmap1, uvmap2, uvmap3.
  for (int i = 1; i <= n; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "uvmap%i", i);
    uvNames_.append(CharString(buf));
  }
}

void DefaultMeshSetsData::clear() {
  idNames_.clear();
  cursor_ = idNames_.end();
  uvNames_.freeMem();
  channelNames_.freeMem();
}

namespace {

uint32_t nameLength(const char* s) {
  if (!s) return 0;
  uint32_t n = 0;
  while (n < DefaultMeshSetsData::kMaxNameLength && s[n]) ++n;
  return n;
}

void putU32(unsigned char*& p, uint32_t v) {
  // The lowest byte comes first: 5 is written as 05 00 00 00, and p moves on four bytes.
  for (int i = 0; i < 4; ++i) *p++ = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

ErrorChain& DefaultMeshSetsData::serialize(ErrorChain& result, void* buffer, uint32_t* size) {
  // Both passes read the names through the same calls, so a missing name
  // is counted and written alike (length 0).
  const int counts[3] = {getNumSets(0), getNumSets(1), getNumSets(2)};
  if (!buffer) {
    // The 16 bytes are the four u32 headers: three counts and the marker before the id names. One
    // UV name of 6 bytes, no channels and one id named with 2 bytes give 16 + 10 + 6 = 32.
    uint64_t total = 16;
    for (int kind = 0; kind < 3; ++kind) {
      for (int i = 0; i < counts[kind]; ++i) total += 4 + nameLength(getSetName(kind, i));
    }
    if (size) *size = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
    return result;
  }
  unsigned char* p = static_cast<unsigned char*>(buffer);
  for (int kind = 0; kind < 3; ++kind) {
    if (kind == 2) putU32(p, 1);
    putU32(p, static_cast<uint32_t>(counts[kind]));
    for (int i = 0; i < counts[kind]; ++i) {
      // Kind 2 is read by ids 0 .. K2-1, so an id outside that range is not written, and a gap is
      // written with length 0.
      const char* name = getSetName(kind, i);
      const uint32_t n = nameLength(name);
      putU32(p, n);
      if (n) std::memcpy(p, name, n);
      p += n;
    }
  }
  return result;
}

}  // namespace ZUtils

namespace {

// Gives the next ids in order to each object of a kind. counter carries on across the calls, so
// all three kinds share one run of ids.
void addObjectIds(AlembicMeshFile* file, uint32_t kind, int& counter) {
  ZUtils::DefaultMeshSetsData& sets = file->meshSets();
  const int n = file->getNumVoxels();
  // The instances of an object, one after another, share its name's text.
  ZUtils::CharString last;
  for (int i = 0; i < n; ++i) {
    AlembicVoxel* v = file->voxelAt(i);
    if (!v || !(v->getFlags() & kind) || (v->getFlagsWord() & kVoxelFlagSharesGeometry)) continue;
    const ZUtils::CharString& shared = file->objectName(v, last);
    // Only meshes are split by face set, and only when the file asks for face sets; a mesh with
    // none still gets one id under the object name.
    const int sets_ = (kind == kAlembicKindMesh && file->useFaceSets()) ? v->getNumFaceSets() : 0;
    if (sets_ > 0) {
      for (int k = 0; k < sets_; ++k) {
        ZUtils::CharString joined = shared;
        joined += v->getFaceSetName(k);
        sets.addIdName(counter++, joined.ptr());
      }
    } else {
      sets.addIdName(counter++, shared);
    }
  }
}

}  // namespace

void buildMeshSets(AlembicMeshFile* file) {
  int counter = 0;
  addObjectIds(file, kAlembicKindMesh, counter);
  addObjectIds(file, kAlembicKindHair, counter);
  addObjectIds(file, kAlembicKindParticles, counter);
  ZUtils::DefaultMeshSetsData& sets = file->meshSets();
  sets.addUvMapNames(static_cast<int>(file->getMaxUvSetCount()));
  const Table<ZUtils::CharString>& names = file->getChannelNames();
  // The count is set first because setSetName writes only below it.
  sets.setNumSets(1, names.count);
  for (int i = 0; i < names.count; ++i) sets.setSetName(1, i, names[i].ptr());
}
