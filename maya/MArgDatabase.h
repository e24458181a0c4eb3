/*
 * Holds one argument list parsed against a command syntax. It keeps the flags that appeared, each
 * with its own arguments, and the remaining command arguments. The constructor does the parsing.
 * The getters then look a flag up through find and convert the stored strings to the requested
 * type, reporting failure through the returned status.
 */
#pragma once
#include <vector>
#include "maya/MArgList.h"
#include "maya/MSyntax.h"

// Arguments of one command invocation parsed against its syntax.
class OPENMAYA_EXPORT MArgDatabase {
 public:
  MArgDatabase() = default;
  MArgDatabase(const MSyntax& syntax, const MArgList& args, MStatus* status = nullptr);

  bool isFlagSet(const char* flag, MStatus* status = nullptr) const;
  unsigned int numberOfFlagsUsed() const { return static_cast<unsigned int>(fUsed.size()); }
  MStatus getFlagArgument(const char* flag, unsigned int index, MString& result) const;
  MStatus getFlagArgument(const char* flag, unsigned int index, int& result) const;
  MStatus getFlagArgument(const char* flag, unsigned int index, unsigned int& result) const;
  MStatus getFlagArgument(const char* flag, unsigned int index, double& result) const;
  MStatus getFlagArgument(const char* flag, unsigned int index, bool& result) const;
  MStatus getCommandArgument(unsigned int index, MString& result) const;
  MStatus getCommandArgument(unsigned int index, int& result) const;
  MStatus getCommandArgument(unsigned int index, double& result) const;

  // Checks args against syntax without building a database; explains a refusal in *why.
  static MStatus validate(const MSyntax& syntax, const MArgList& args, MString* why);

 private:
  // One flag that was used: its syntax entry and the argument strings given for it.
  struct Used {
    const MSyntax::Flag* flag;
    std::vector<MString> args;
  };
  const Used* find(const char* flag) const;
  MSyntax fSyntax;
  std::vector<Used> fUsed;
  std::vector<MString> fCommandArgs;
};
