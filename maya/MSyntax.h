/*
 * Describes a command's flags and positional arguments, which Host::runCommand checks with
 * MArgDatabase::validate before it creates the command object.
 */
#pragma once
#include <vector>
#include "maya/MStatus.h"
#include "maya/MString.h"

class OPENMAYA_EXPORT MSyntax {
 public:
  enum MArgType {
    kInvalidArgType = 0,
    kNoArg,
    kBoolean,
    kLong,
    kDouble,
    kString,
    kUnsigned,
    kDistance,
    kAngle,
    kTime,
    kLastArgType
  };
  // One flag. Its names are kept as given, and args lists the argument types it takes.
  struct Flag {
    MString shortName;
    MString longName;
    std::vector<MArgType> args;
  };

  // Takes up to six argument types. The trailing ones default to kNoArg, so a flag with no
  // arguments needs only its two names.
  MStatus addFlag(const char* shortName, const char* longName, MArgType a1 = kNoArg, MArgType a2 = kNoArg,
                  MArgType a3 = kNoArg, MArgType a4 = kNoArg, MArgType a5 = kNoArg, MArgType a6 = kNoArg);
  MStatus addArg(MArgType type);

  // Stand-in accessors.
  const std::vector<Flag>& flags() const { return fFlags; }
  const std::vector<MArgType>& commandArgs() const { return fArgs; }
  // Matches either name, and the name must include its leading dash.
  const Flag* findFlag(const char* name) const;  // short or long name, with the dash

 private:
  std::vector<Flag> fFlags;
  std::vector<MArgType> fArgs;
};
