/*
 * Forward declarations, the export macro and the callback signatures shared by the API headers.
 * With these, each header can name these types and the zmaya internals without including their
 * headers.
 */
#pragma once
// Common declarations of the Maya API stand-in.

#define OPENMAYA_EXPORT __attribute__((visibility("default")))

class MObject;
class MString;
class MStatus;
class MPlug;
class MDataBlock;
class MDataHandle;
class MTypeId;
class MSyntax;
class MArgList;
class MPxNode;
class MPxTransformationMatrix;
class MDGContext;

typedef void* (*MCreatorFunction)();
typedef MStatus (*MInitializeFunction)();
typedef MSyntax (*MCreateSyntaxFunction)();
typedef MPxTransformationMatrix* (*MCreateXformMatrixFunction)();

namespace zmaya {
class Obj;
class NodeObj;
struct Value;
struct PxAccess;
}  // namespace zmaya
