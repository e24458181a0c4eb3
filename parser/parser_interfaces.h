#pragma once
// What code outside the parser sees of a parsed scene: the parser, its
// objects and properties, and the callbacks through which they are handed
// out. Operations report success as 1 and failure as 0 and keep the reason
// in an ErrorInfo returned by copy. Objects and properties belong to the
// parser and stay valid until its clear() or destruction.

#include "parser/error_info.h"

class ProgressLog;

namespace ZUtils {

class Object;
class Property;
class Value;
class ObjectHook;

// The caller derives from the callbacks and owns its instances. A callback
// returns non-zero to go on and 0 to stop; an enumeration returns the number
// of calls it made, the stopping call included.
class EnumObjCallback {
 public:
  virtual int call(Object* object) = 0;
  virtual ~EnumObjCallback() {}
};

class EnumPropCallback {
 public:
  virtual int call(Property* property) = 0;
  virtual ~EnumPropCallback() {}
};

class EnumRefCallback {
 public:
  virtual int call(Object* object, Property* property) = 0;

 protected:
  // Never deleted through this interface.
  ~EnumRefCallback() {}
};

class Parser {
 public:
  virtual int parseFileWithHook(const char* file, ObjectHook* hook, ProgressLog* log) = 0;
  virtual int parseFile(const char* file, ProgressLog* log, const char* prefix, bool prefixAsSuffix) = 0;
  virtual void clear() = 0;
  virtual int getNumObjects() = 0;
  // mode 0: every object; 2: the objects the last merge updated; any other
  // value (1 by convention): the objects the last successful parse added.
  virtual int enumObjects(EnumObjCallback& callback, int mode) = 0;
  virtual Object* findObject(const char* name) = 0;
  virtual ErrorInfo getErrorInfo() = 0;
  virtual void setIncludePaths(const char* paths) = 0;
  virtual ~Parser() {}
  // How many #include directives the last parse skipped because their file
  // was not found (the parse goes on without them); *first (may be null)
  // gets the first: the including file, the directive's line and why.
  virtual int getSkippedIncludes(ErrorInfo* first) {
    if (first) *first = ErrorInfo();
    return 0;
  }
};

class Object {
 public:
  virtual const char* getName() = 0;
  virtual const char* getType() = 0;
  virtual int getNumProperties() = 0;
  virtual int enumProperties(EnumPropCallback& callback) = 0;
  virtual int getPropertyValue(const char* name, Value& value, double time) = 0;
  virtual Property* findProperty(const char* name) = 0;
  virtual ErrorInfo getErrorInfo() = 0;
  virtual ~Object() {}
  virtual int isRejected() { return 0; }
};

class Property {
 public:
  virtual const char* getName() = 0;
  virtual int getValue(Value& value, double time, int flags) = 0;
  virtual ErrorInfo getErrorInfo() = 0;
  virtual int enumReferrers(EnumRefCallback& callback) = 0;
  // 1 when the expression was replaced by a literal of the value, else 0.
  virtual int setValue(const Value& value) = 0;
  virtual int getNumKeys() = 0;
  virtual double getKeyTime(int index) = 0;
  virtual ~Property() {}
};

}  // namespace ZUtils
