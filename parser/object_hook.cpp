#include "parser/object_hook.h"

#include <cstring>
#include <string>

#include "base/containers/hash_map.h"
#include "parser/object_impl.h"
#include "parser/program_ast.h"

namespace ZUtils {

namespace {

// Key text of the index by type and name.
std::string keyOf(const ObjectAST* o) {
  std::string key;
  if (o->type.ptr()) key += o->type.ptr();
  key += '\t';
  if (o->name.ptr()) key += o->name.ptr();
  return key;
}

// After renames, each name a rename gave up or took stands, in both
// indexes, for the object entered first among those that bear it now, as a
// name does when no hook renames anything. The program's list holds the
// most recently entered object first, so the last one met wins.
void reindexRenamedNames(ProgramAST* program, HashMap<const char*, int>& touched) {
  HashMap<const char*, ObjectAST*> byName;
  HashMap<const char*, ObjectAST*> byKey;
  for (ObjectAST* o = program->firstObject; o; o = o->next) {
    if (!o->name.ptr() || touched.find(o->name.ptr()) == touched.end()) continue;
    *byName.insert(o->name.ptr(), o).value() = o;
    const std::string key = keyOf(o);
    *byKey.insert(key.c_str(), o).value() = o;
  }
  for (auto it = touched.begin(); it != touched.end(); ++it) {
    const char* name = it.key();
    auto first = byName.find(name);
    ObjectAST* wanted = first != byName.end() ? *first.value() : nullptr;
    if (program->findObject(name) == wanted) continue;
    program->objectsByName.remove(name);
    // The entry's key text is the object's own name.
    if (wanted) program->objectsByName.insert(wanted->name.ptr(), wanted);
  }
  for (auto it = byKey.begin(); it != byKey.end(); ++it) {
    ObjectAST* wanted = *it.value();
    auto held = program->objectsByKey.find(it.key());
    if (held != program->objectsByKey.end()) {
      if (*held.value() == wanted) continue;
      program->objectsByKey.remove(it.key());
    }
    program->objectsByKey.insert(wanted);
  }
}

}  // namespace

void applyObjectHook(Table<CharString*>& references, ProgramAST* program, ObjectHook* hook) {
  if (!hook || !program) return;
  // Old name text -> new name; the key text is copied into the map.
  HashMap<const char*, CharString> renames;
  // Names that a rename gave up or took.
  HashMap<const char*, int> touched;
  for (ObjectAST* o = program->firstObject; o; o = o->next) {
    CharString proposed(o->name);
    const int accepted = hook->process(&o->type, &proposed, o->object);
    o->rejected = accepted ? 0 : 1;
    if (!proposed.ptr()) continue;  // no text: nothing to rename to
    const char* old = o->name.text();
    if (std::strcmp(old, proposed.ptr()) == 0) continue;
    *renames.insert(old, CharString()).value() = proposed;
    if (o->name.ptr()) touched.insert(old, 0);
    touched.insert(proposed.ptr(), 0);
    program->renameObject(o, proposed);
  }
  if (touched.getCount() != 0) reindexRenamedNames(program, touched);
  if (renames.getCount() == 0) return;
  for (int i = 0; i < references.count; ++i) {
    CharString* name = references[i];
    if (!name || !name->ptr()) continue;
    auto it = renames.find(name->ptr());
    if (it != renames.end()) *name = *it.value();
  }
}

}  // namespace ZUtils
