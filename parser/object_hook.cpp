#include "parser/object_hook.h"

#include <cstring>

#include "base/containers/hash_map.h"
#include "parser/object_impl.h"
#include "parser/program_ast.h"

namespace ZUtils {

void applyObjectHook(Table<CharString*>& references, ProgramAST* program, ObjectHook* hook) {
  if (!hook || !program) return;
  // Old name text -> new name; the key text is copied into the map.
  HashMap<const char*, CharString> renames;
  for (ObjectAST* o = program->firstObject; o; o = o->next) {
    CharString proposed(o->name);
    const int accepted = hook->process(&o->type, &proposed, o->object);
    o->rejected = accepted ? 0 : 1;
    if (!proposed.ptr()) continue;  // no text: nothing to rename to
    const char* old = o->name.ptr() ? o->name.ptr() : "";
    if (std::strcmp(old, proposed.ptr()) == 0) continue;
    *renames.insert(old, CharString()).value() = proposed;
    program->renameObject(o, proposed);
  }
  if (renames.getCount() == 0) return;
  for (int i = 0; i < references.count; ++i) {
    CharString* name = references[i];
    if (!name || !name->ptr()) continue;
    auto it = renames.find(name->ptr());
    if (it != renames.end()) *name = *it.value();
  }
}

}  // namespace ZUtils
