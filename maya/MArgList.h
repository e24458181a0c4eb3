/*
 * An ordered list of command arguments, all kept as strings. The as* readers convert the entry at
 * an index, and the int and double forms of addArg store their value as a string.
 */
#pragma once
#include <vector>
#include "maya/MStatus.h"
#include "maya/MString.h"

class OPENMAYA_EXPORT MArgList {
 public:
  unsigned int length(MStatus* status = nullptr) const;
  MString asString(unsigned int index, MStatus* status = nullptr) const;
  int asInt(unsigned int index, MStatus* status = nullptr) const;
  double asDouble(unsigned int index, MStatus* status = nullptr) const;
  bool asBool(unsigned int index, MStatus* status = nullptr) const;
  unsigned int flagIndex(const char* shortFlag, const char* longFlag = nullptr) const;
  MStatus addArg(const MString& arg);
  MStatus addArg(int arg);
  MStatus addArg(double arg);

 private:
  std::vector<MString> fArgs;
};
