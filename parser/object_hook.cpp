#include "parser/object_hook.h"

#include <cstring>

#include "base/containers/hash_map.h"
#include "parser/object_impl.h"
#include "parser/program_ast.h"

namespace ZUtils {

namespace {

// Another object of a vacated name takes the name's index entry: the one
// entered first, which stands last in the program's list.
void reindexVacatedNames(ProgramAST* program, HashMap<const char*, int>& vacated) {
  HashMap<const char*, ObjectAST*> earliest;
  for (ObjectAST* o = program->firstObject; o; o = o->next)
    if (o->name.ptr() && vacated.find(o->name.ptr()) != vacated.end()) *earliest.insert(o->name.ptr(), o).value() = o;
  for (auto it = earliest.begin(); it != earliest.end(); ++it) {
    ObjectAST* o = *it.value();
    if (!program->findObject(o->name.ptr())) program->objectsByName.insert(o->name.ptr(), o);
  }
}

}  // namespace

void applyObjectHook(Table<CharString*>& references, ProgramAST* program, ObjectHook* hook) {
  if (!hook || !program) return;
  // Old name text -> new name; the key text is copied into the map.
  HashMap<const char*, CharString> renames;
  // Names whose index entry left with a renamed object.
  HashMap<const char*, int> vacated;
  for (ObjectAST* o = program->firstObject; o; o = o->next) {
    CharString proposed(o->name);
    const int accepted = hook->process(&o->type, &proposed, o->object);
    o->rejected = accepted ? 0 : 1;
    if (!proposed.ptr()) continue;  // no text: nothing to rename to
    const char* old = o->name.ptr() ? o->name.ptr() : "";
    if (std::strcmp(old, proposed.ptr()) == 0) continue;
    *renames.insert(old, CharString()).value() = proposed;
    if (o->name.ptr() && program->findObject(old) == o) vacated.insert(old, 0);
    program->renameObject(o, proposed);
  }
  if (vacated.getCount() != 0) reindexVacatedNames(program, vacated);
  if (renames.getCount() == 0) return;
  for (int i = 0; i < references.count; ++i) {
    CharString* name = references[i];
    if (!name || !name->ptr()) continue;
    auto it = renames.find(name->ptr());
    if (it != renames.end()) *name = *it.value();
  }
}

}  // namespace ZUtils
