// Command syntax, argument lists and their parsing.
#include <cstring>
#include <string>

#include "maya/MArgDatabase.h"
#include "maya/MArgList.h"
#include "maya/MSyntax.h"
#include "maya/internal/status.h"

using zmaya::setStatus;

namespace {

// "-3" and "-0.5" are values, not flags.
bool looksLikeFlag(const MString& token) {
  // A lone "-" fails the second test, because t[1] is its terminator, and an empty token fails the
  // first, so neither is a flag. The second character is read only once the first is known to be
  // '-'.
  const char* t = token.asChar();
  // Examples: "-v" and "-name" are flags, while "-3", "-.5", "-" and "abc" are values. Any token
  // whose second character is a digit or '.' is treated as a positional or flag value, whatever
  // follows.
  return t[0] == '-' && t[1] != '\0' && !(t[1] >= '0' && t[1] <= '9') && t[1] != '.';
}

// Matches the token against the fixed spellings and writes *out only on a match. A null out lets
// fits() test a token without keeping the result.
bool parseBool(const MString& token, bool* out) {
  static const char* const yes[] = {"1", "true", "on", "yes"};
  static const char* const no[] = {"0", "false", "off", "no"};
  for (const char* y : yes)
    if (token == y) {
      if (out) *out = true;
      return true;
    }
  for (const char* n : no)
    if (token == n) {
      if (out) *out = false;
      return true;
    }
  // Anything else, such as "2" or "maybe", is not a boolean, and *out is left as it was.
  return false;
}

// validate() uses this check so that, after a successful parse, the typed getters can convert the
// stored text without failing.
bool fits(MSyntax::MArgType type, const MString& token) {
  switch (type) {
    case MSyntax::kBoolean: return parseBool(token, nullptr);
    case MSyntax::kLong: return token.isInt();
    // An unsigned argument must be an integer that is not negative, so "-1" is refused here.
    case MSyntax::kUnsigned: return token.isInt() && token.asInt() >= 0;
    case MSyntax::kDouble:
    case MSyntax::kDistance:
    case MSyntax::kAngle:
    // Distance, angle and time are accepted on the same terms as a plain double.
    case MSyntax::kTime: return token.isDouble();
    // A string argument accepts any token, including one that looks like a flag when it follows
    // its flag.
    case MSyntax::kString: return true;
    // Any other type value, such as kNoArg, fits nothing.
    default: return false;
  }
}

// Supplies the phrase that validate() puts after "is not" in its refusal text. Double, distance,
// angle and time all read as "a number".
const char* typeName(MSyntax::MArgType type) {
  switch (type) {
    case MSyntax::kBoolean: return "a boolean";
    case MSyntax::kLong: return "an integer";
    case MSyntax::kUnsigned: return "an unsigned integer";
    case MSyntax::kString: return "a string";
    default: return "a number";
  }
}

}  // namespace

// ---- MSyntax ----

MStatus MSyntax::addFlag(const char* shortName, const char* longName, MArgType a1, MArgType a2, MArgType a3,
                         MArgType a4, MArgType a5, MArgType a6) {
  // Both names must be present and begin with '-', the form that looksLikeFlag() tests for.
  if (!shortName || shortName[0] != '-' || !longName || longName[0] != '-') return MStatus::kInvalidParameter;
  // A name already used as either the short or the long name of a flag is refused, so findFlag()
  // resolves each name to a single flag.
  if (findFlag(shortName) || findFlag(longName)) return MStatus::kFailure;
  Flag f;
  f.shortName = shortName;
  f.longName = longName;
  // The first kNoArg ends the list and later types are ignored. For example, (kLong, kNoArg,
  // kDouble) declares one argument.
  for (MArgType t : {a1, a2, a3, a4, a5, a6}) {
    if (t == kNoArg) break;
    // An out-of-range type fails the whole call before fFlags changes, so no partial flag is
    // added.
    if (t <= kNoArg || t >= kLastArgType) return MStatus::kInvalidParameter;
    f.args.push_back(t);
  }
  fFlags.push_back(f);
  return MStatus::kSuccess;
}

// Positional arguments are matched in the order they are added, and validate() requires every one
// of them.
MStatus MSyntax::addArg(MArgType type) {
  if (type <= kNoArg || type >= kLastArgType) return MStatus::kInvalidParameter;
  fArgs.push_back(type);
  return MStatus::kSuccess;
}

// A null name finds nothing. Otherwise it does a linear search that matches either the short or
// the long name.
const MSyntax::Flag* MSyntax::findFlag(const char* name) const {
  if (!name) return nullptr;
  for (const auto& f : fFlags)
    if (f.shortName == name || f.longName == name) return &f;
  return nullptr;
}

// ---- MArgList ----

unsigned int MArgList::length(MStatus* status) const {
  setStatus(status, MStatus::kSuccess);
  return static_cast<unsigned int>(fArgs.size());
}

// An index past the end gives an empty string and kInvalidParameter.
MString MArgList::asString(unsigned int i, MStatus* status) const {
  setStatus(status, i < fArgs.size() ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return i < fArgs.size() ? fArgs[i] : MString();
}

// On failure it returns 0, so only the status tells a stored "0" apart from an error.
int MArgList::asInt(unsigned int i, MStatus* status) const {
  bool ok = i < fArgs.size() && fArgs[i].isInt();
  setStatus(status, ok ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return ok ? fArgs[i].asInt() : 0;
}

double MArgList::asDouble(unsigned int i, MStatus* status) const {
  bool ok = i < fArgs.size() && fArgs[i].isDouble();
  setStatus(status, ok ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return ok ? fArgs[i].asDouble() : 0.0;
}

// v starts as false, which is what a failed read returns.
bool MArgList::asBool(unsigned int i, MStatus* status) const {
  bool v = false;
  bool ok = i < fArgs.size() && parseBool(fArgs[i], &v);
  setStatus(status, ok ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return v;
}

// Returns the first position whose token equals either name, and a null name is skipped. It does
// not tell flags from values, so a value spelled like the flag also matches. If nothing matches it
// returns the all-ones unsigned value.
unsigned int MArgList::flagIndex(const char* shortFlag, const char* longFlag) const {
  for (size_t i = 0; i < fArgs.size(); ++i)
    if ((shortFlag && fArgs[i] == shortFlag) || (longFlag && fArgs[i] == longFlag)) return static_cast<unsigned>(i);
  return static_cast<unsigned int>(-1);
}

MStatus MArgList::addArg(const MString& arg) {
  fArgs.push_back(arg);
  return MStatus::kSuccess;
}
// Numbers are stored as text and parsed again when read back through asInt or asDouble.
MStatus MArgList::addArg(int arg) { return addArg(MString(std::to_string(arg))); }
MStatus MArgList::addArg(double arg) { return addArg(MString() + arg); }

// ---- MArgDatabase ----

MStatus MArgDatabase::validate(const MSyntax& syntax, const MArgList& args, MString* why) {
  // Records the reason only when the caller asked for one, and always fails with
  // kInvalidParameter.
  auto refuse = [&](const MString& text) {
    if (why) *why = text;
    return MStatus(MStatus::kInvalidParameter);
  };
  unsigned n = args.length();
  // Counts the non-flag tokens used so far and indexes the syntax's positional types.
  unsigned positional = 0;
  for (unsigned i = 0; i < n; ++i) {
    MString token = args.asString(i);
    if (!looksLikeFlag(token)) {
      // More positional tokens than declared arguments is an error.
      if (positional >= syntax.commandArgs().size()) return refuse("unexpected argument \"" + token + "\"");
      if (!fits(syntax.commandArgs()[positional], token))
        return refuse(MString("argument \"") + token + "\" is not " + typeName(syntax.commandArgs()[positional]));
      ++positional;
      continue;
    }
    const MSyntax::Flag* f = syntax.findFlag(token.asChar());
    if (!f) return refuse("invalid flag: " + token);
    // Each declared type takes the next token by advancing the loop index, so those tokens are
    // never tested as flags. With "-n" taking a string, "-n -x" gives "-n" the value "-x".
    for (MSyntax::MArgType t : f->args) {
      // A flag at the end of the list that still needs a value fails here.
      if (++i >= n) return refuse("flag " + token + " needs an argument");
      MString value = args.asString(i);
      if (!fits(t, value)) return refuse("flag " + token + ": \"" + value + "\" is not " + typeName(t));
    }
  }
  // No positional argument is optional, so fewer tokens than declared arguments fails.
  if (positional < syntax.commandArgs().size()) return refuse("too few arguments");
  return MStatus::kSuccess;
}

// Parsing runs only after validate() succeeds. That lets the loop assume each flag token is known
// and has enough tokens after it. On failure both lists stay empty.
MArgDatabase::MArgDatabase(const MSyntax& syntax, const MArgList& args, MStatus* status) : fSyntax(syntax) {
  MStatus st = validate(syntax, args, nullptr);
  setStatus(status, st);
  if (!st) return;
  unsigned n = args.length();
  for (unsigned i = 0; i < n; ++i) {
    MString token = args.asString(i);
    if (!looksLikeFlag(token)) {
      fCommandArgs.push_back(token);
      continue;
    }
    Used u;
    u.flag = fSyntax.findFlag(token.asChar());
    // Keeps the raw text, and conversion happens in the getters. The ++i skips the values so they
    // are not read as positionals.
    for (size_t k = 0; k < u.flag->args.size(); ++k) u.args.push_back(args.asString(++i));
    fUsed.push_back(u);
  }
}

// The name is resolved through the syntax, and uses are compared by short name, so "-v" and its
// long form refer to the same uses.
const MArgDatabase::Used* MArgDatabase::find(const char* flag) const {
  const MSyntax::Flag* f = fSyntax.findFlag(flag);
  if (!f) return nullptr;
  // The last use of a flag wins.
  const Used* found = nullptr;
  // All uses are scanned and the last match is kept, so "-n 1 -n 2" reads as 2.
  for (const auto& u : fUsed)
    if (u.flag->shortName == f->shortName) found = &u;
  return found;
}

// The status reports whether the syntax knows the flag. The return value reports whether the
// command line used it.
bool MArgDatabase::isFlagSet(const char* flag, MStatus* status) const {
  setStatus(status, fSyntax.findFlag(flag) ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return find(flag) != nullptr;
}

MStatus MArgDatabase::getFlagArgument(const char* flag, unsigned int index, MString& result) const {
  const Used* u = find(flag);
  // An unused flag or an index past the flag's argument count gives kFailure, and result is left
  // untouched.
  if (!u || index >= u->args.size()) return MStatus::kFailure;
  result = u->args[index];
  return MStatus::kSuccess;
}

MStatus MArgDatabase::getFlagArgument(const char* flag, unsigned int index, int& result) const {
  const Used* u = find(flag);
  // Validation checked the flag's declared type, so text under a string-typed flag may still fail
  // this integer read.
  if (!u || index >= u->args.size() || !u->args[index].isInt()) return MStatus::kFailure;
  result = u->args[index].asInt();
  return MStatus::kSuccess;
}

MStatus MArgDatabase::getFlagArgument(const char* flag, unsigned int index, unsigned int& result) const {
  int v = 0;
  MStatus st = getFlagArgument(flag, index, v);
  // A negative integer is refused, and result is then left untouched. For example, "-4" fails
  // while "4" gives 4.
  if (st && v >= 0) result = static_cast<unsigned int>(v);
  return st && v >= 0 ? st : MStatus(MStatus::kFailure);
}

MStatus MArgDatabase::getFlagArgument(const char* flag, unsigned int index, double& result) const {
  const Used* u = find(flag);
  if (!u || index >= u->args.size() || !u->args[index].isDouble()) return MStatus::kFailure;
  result = u->args[index].asDouble();
  return MStatus::kSuccess;
}

MStatus MArgDatabase::getFlagArgument(const char* flag, unsigned int index, bool& result) const {
  const Used* u = find(flag);
  // parseBool writes result only on a match, so a failed read leaves it as it was.
  if (!u || index >= u->args.size() || !parseBool(u->args[index], &result)) return MStatus::kFailure;
  return MStatus::kSuccess;
}

MStatus MArgDatabase::getCommandArgument(unsigned int index, MString& result) const {
  // The index counts only positional tokens, in command-line order, with flags and their values
  // skipped.
  if (index >= fCommandArgs.size()) return MStatus::kFailure;
  result = fCommandArgs[index];
  return MStatus::kSuccess;
}

MStatus MArgDatabase::getCommandArgument(unsigned int index, int& result) const {
  if (index >= fCommandArgs.size() || !fCommandArgs[index].isInt()) return MStatus::kFailure;
  result = fCommandArgs[index].asInt();
  return MStatus::kSuccess;
}

MStatus MArgDatabase::getCommandArgument(unsigned int index, double& result) const {
  if (index >= fCommandArgs.size() || !fCommandArgs[index].isDouble()) return MStatus::kFailure;
  result = fCommandArgs[index].asDouble();
  return MStatus::kSuccess;
}
