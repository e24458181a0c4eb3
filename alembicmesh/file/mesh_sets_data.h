#pragma once
// Mesh sets: what the numbers of a mesh file mean. Kind 0 names the UV map
// channels by position, kind 1 the further map channels by position, kind 2
// the material ids. An Alembic mesh file fills its store after loading and
// writes it into channel 8 of its preview voxel as a blob (u32 little-endian):
// K0, K0 x (length, bytes), K1, K1 x (length, bytes), the marker 1, K2,
// K2 x (length, bytes) for ids 0 .. K2-1. Names are cut to 1024 bytes; a
// missing name is written with length 0.

#include <cstdint>

#include "base/char_string.h"
#include "base/containers/hash_map.h"
#include "base/containers/table.h"
#include "base/error_chain.h"

class AlembicMeshFile;

namespace ZUtils {

class MeshSetsData {
 public:
  virtual int getNumSets(int kind) = 0;
  virtual void setNumSets(int kind, int count) = 0;
  // Null when there is no such name (or it is empty).
  virtual const char* getSetName(int kind, int index) = 0;
  virtual void setSetName(int kind, int index, const char* name) = 0;

 protected:
  ~MeshSetsData() {}
};

class DefaultMeshSetsData : public MeshSetsData {
 public:
  static const uint32_t kMaxNameLength = 1024;

  DefaultMeshSetsData();
  ~DefaultMeshSetsData();
  DefaultMeshSetsData(const DefaultMeshSetsData&) = delete;
  DefaultMeshSetsData& operator=(const DefaultMeshSetsData&) = delete;

  int getNumSets(int kind) override;
  void setNumSets(int kind, int count) override;
  const char* getSetName(int kind, int index) override;
  // Kinds 0 and 1: positions below the count only. Kind 2: an id already
  // present keeps its name.
  void setSetName(int kind, int index, const char* name) override;

  void addIdName(int id, const char* name) { setSetName(2, id, name); }
  // The same, sharing name's text.
  void addIdName(int id, const CharString& name);
  // Appends "uvmap1" .. "uvmapN" to the UV names.
  void addUvMapNames(int n);
  // Empties all three kinds.
  void clear();

  // With a null buffer size gets the blob's size; otherwise the blob is
  // written into buffer (at least that size). Nothing is reported in result.
  ErrorChain& serialize(ErrorChain& result, void* buffer, uint32_t* size);

 private:
  HashMap<int, CharString> idNames_;
  HashMap<int, CharString>::Iterator cursor_;
  [[maybe_unused]] int32_t cursorId_;  // kept in the record; no operation reads it
  Table<CharString> uvNames_;
  Table<CharString> channelNames_;
};

}  // namespace ZUtils

// Fills the file's mesh sets after a load: one id per mesh (or per face set
// of a mesh), hair and particle object, the UV map names, the channel names.
void buildMeshSets(AlembicMeshFile* file);
