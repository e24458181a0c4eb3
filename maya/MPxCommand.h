/*
 * Base class of plug-in commands; a subclass overrides doIt and, for undo, undoIt and redoIt. The
 * result setters are static, so the result belongs to no instance: a later setResult replaces an
 * earlier one, clearResult empties it and currentResult reads it.
 */
#pragma once
#include "maya/MArgList.h"
#include "maya/MStatus.h"
#include "maya/MSyntax.h"

class OPENMAYA_EXPORT MPxCommand {
 public:
  MPxCommand();
  virtual ~MPxCommand();
  virtual MStatus doIt(const MArgList& args);
  virtual MStatus undoIt();
  virtual MStatus redoIt();
  virtual bool isUndoable() const;
  virtual bool hasSyntax() const;

  // The syntax the command was registered with.
  MSyntax syntax() const;

  static void setResult(int result);
  static void setResult(double result);
  static void setResult(bool result);
  static void setResult(const MString& result);
  static void setResult(const char* result) { setResult(MString(result)); }
  static void clearResult();
  static MString currentResult();

 private:
  friend struct zmaya::PxAccess;
  MPxCommand(const MPxCommand&) = delete;
  MPxCommand& operator=(const MPxCommand&) = delete;
  // The syntax the command was registered with; null in a newly built command. Commands cannot be
  // copied.
  const MSyntax* fSyntax = nullptr;
};
