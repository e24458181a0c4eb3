#pragma once
// The object hook of parseFileWithHook: after a parse has been resolved and
// merged, the hook is offered every object of the main program. It accepts
// or rejects each one (a rejected object stays in the scene, flagged) and
// may rename it; references that the parse collected are then rewritten from
// old names to new ones.

#include "base/char_string.h"
#include "base/containers/table.h"
#include "parser/parser_interfaces.h"

namespace ZUtils {

class ProgramAST;

class ObjectHook {
 public:
  // type: the object's type; name: starts as the object's name, and the hook
  // may overwrite it to rename the object; object: its handle. Returns
  // non-zero to accept the object, 0 to reject it.
  virtual int process(const CharString* type, CharString* name, Object* object) = 0;

 protected:
  // The parser never owns or destroys a hook.
  ~ObjectHook() {}
};

// Offers every object of the program (most recently added first) to the
// hook, records the verdicts, carries out the renames, and rewrites the
// collected reference names (addresses of name fields of this parse's
// reference nodes) along the renames: each reference once, never along a
// chain. Nothing happens without a hook. A name set to no text at all is
// taken as no rename. What the hook raises passes out.
void applyObjectHook(Table<CharString*>& references, ProgramAST* program, ObjectHook* hook);

}  // namespace ZUtils
