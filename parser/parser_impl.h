#pragma once
// The scene parser: parses a scene file and its includes into a main
// program, merges later files into it (an object defined again gains its new
// values as interpolation keys at the preprocessor's time values), hands out
// object and property handles, and keeps the error of the last failed parse.
//
// No exception leaves a public operation: failures are reported as 0 with
// the reason in getErrorInfo(). One parser (and every parser of the process,
// since the node and handle pools are shared) is used by one thread at a time.

#include "base/char_string.h"
#include "base/containers/table.h"
#include "parser/error_info.h"
#include "parser/object_hook.h"
#include "parser/object_impl.h"
#include "parser/parser_interfaces.h"
#include "parser/preprocessor.h"

namespace ZUtils {

class ProgramAST;
class SceneGrammar;

class ParserImpl : public Parser {
 public:
  ParserImpl();
  ~ParserImpl() override;
  ParserImpl(const ParserImpl&) = delete;
  ParserImpl& operator=(const ParserImpl&) = delete;

  int parseFileWithHook(const char* file, ObjectHook* hook, ProgressLog* log) override;
  // A non-empty prefix is joined to every object name the parse defines (and
  // to the names its references use): in front, or behind with prefixAsSuffix.
  int parseFile(const char* file, ProgressLog* log, const char* prefix, bool prefixAsSuffix) override;
  // Drops every object and the main program and closes the parse's files;
  // include paths, the last error and the time values stay.
  void clear() override;
  int getNumObjects() override { return objects_.count; }
  int enumObjects(EnumObjCallback& callback, int mode) override;
  // The first object defined with the name; null when none.
  Object* findObject(const char* name) override;
  ErrorInfo getErrorInfo() override { return lastError_; }
  int getSkippedIncludes(ErrorInfo* first) override;
  void setIncludePaths(const char* paths) override;

  // For tests and tools.
  ProgramAST* getMainProgram() const { return mainProgram_; }
  int getFirstNewObject() const { return firstNewObject_; }
  Preprocessor& getPreprocessor() { return preprocessor_; }

 private:
  int parseSceneSource(const char* file, ProgressLog* log, ObjectHook* hook, const char* prefix, bool prefixAsSuffix);
  int parseSteps(const CharString& file, ProgressLog* log, ObjectHook* hook, const char* prefix, bool prefixAsSuffix);
  // After the main program gained objects: a handle for every object node
  // without one, so that the handle table covers the program again.
  // mostRecentFirst: the unbound nodes stand most recent first (a first
  // parse) rather than in the order of their definition (a merge).
  void adoptUnboundObjects(bool mostRecentFirst);

  ProgramAST* mainProgram_;
  ErrorInfo lastError_;
  Table<ObjectImpl*> objects_;
  Table<ObjectAST*> updatedObjects_;
  CharString includePaths_;
  Preprocessor preprocessor_;
  int firstNewObject_;
};

}  // namespace ZUtils

// A new parser, or null when it cannot be made; destroy it with
// destroySceneParser.
ZUtils::Parser* createSceneParser();
// Destroys a parser; null is ignored.
void destroySceneParser(ZUtils::Parser* parser);
