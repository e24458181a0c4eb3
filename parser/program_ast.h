#pragma once
// The root of a parsed scene: every object node, with a symbol table by type
// and name (where repeated definitions meet and merge) and one by name (the
// first node entered with a name keeps it).

#include "base/containers/hash_map.h"
#include "base/containers/table.h"
#include "parser/ast.h"

namespace ZUtils {

class ProgramAST : public AST {
 public:
  ProgramAST();

  // Enters a parsed object node. A node of the same type and name as one
  // already present is merged into it (new properties added, repeated ones
  // keyed at the two times) and released; the node it merged into is
  // appended to updated when given. Otherwise the node is linked at the head.
  void addObject(ObjectAST* node, double previousTime, double currentTime, Table<ObjectAST*>* updated);
  // Enters every object of other (from the head of its list); other is left
  // empty, with fresh maps.
  void merge(ProgramAST* other, double previousTime, double currentTime, Table<ObjectAST*>* updated);
  // The first node entered with the name; null for a null name or none.
  ObjectAST* findObject(const char* name);
  // The node of this type and name, null when none.
  ObjectAST* findObject(const char* type, const char* name);
  // Moves an object's entry in the name table to its new name and renames it.
  void renameObject(ObjectAST* node, const CharString& newName);

  void release() override;

  // Key text of a node: type, a tab, name (absent strings add nothing).
  static int objectKeyText(ObjectAST* const* node, char* buffer, int size);

  HashMap<const char*, ObjectAST*, DerivedStringKey> objectsByKey;
  HashMap<const char*, ObjectAST*, BorrowedStringKey> objectsByName;
  ObjectAST* firstObject;
  int objectCount;

 protected:
  ~ProgramAST() override {}
};

}  // namespace ZUtils
