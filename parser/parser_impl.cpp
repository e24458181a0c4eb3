#include "parser/parser_impl.h"

#include <memory>
#include <new>
#include <vector>

#include "parser/guarded_call.h"
#include "parser/program_ast.h"
#include "parser/reference_resolution.h"
#include "parser/scene_grammar.h"
#include "parser/scene_lexer.h"

namespace ZUtils {

namespace {

// Releases a program on every path out of a scope unless taken.
struct ReleaseProgram {
  void operator()(ProgramAST* p) const { p->release(); }
};
typedef std::unique_ptr<ProgramAST, ReleaseProgram> ProgramPtr;

// Until kept, a parse that ends early takes back its file state, so that the
// next parse of the same file reads it whole instead of going on from where
// this one stopped.
class ParseFiles {
 public:
  explicit ParseFiles(Preprocessor& preprocessor) : preprocessor_(preprocessor), kept_(false) {}
  ~ParseFiles() {
    if (!kept_) preprocessor_.abandonParse();
  }
  ParseFiles(const ParseFiles&) = delete;
  ParseFiles& operator=(const ParseFiles&) = delete;
  // The parse's objects joined the main program: its files count as read.
  void keep() { kept_ = true; }

 private:
  Preprocessor& preprocessor_;
  bool kept_;
};

}  // namespace

ParserImpl::ParserImpl() : mainProgram_(nullptr), objects_(1000), updatedObjects_(100), firstNewObject_(0) {}

ParserImpl::~ParserImpl() { clear(); }

int ParserImpl::parseFileWithHook(const char* file, ObjectHook* hook, ProgressLog* log) {
  return parseSceneSource(file, log, hook, nullptr, false);
}

int ParserImpl::parseFile(const char* file, ProgressLog* log, const char* prefix, bool prefixAsSuffix) {
  return parseSceneSource(file, log, nullptr, prefix, prefixAsSuffix);
}

int ParserImpl::getSkippedIncludes(ErrorInfo* first) {
  if (first) *first = preprocessor_.getFirstSkippedInclude();
  return preprocessor_.getSkippedIncludes();
}

void ParserImpl::setIncludePaths(const char* paths) {
  includePaths_ = paths && *paths ? CharString(paths) : CharString();
}

int ParserImpl::parseSceneSource(const char* file, ProgressLog* log, ObjectHook* hook, const char* prefix,
                                 bool prefixAsSuffix) {
  int result = 0;
  CharString reason;
  const bool returned =
      callGuarded([&] { result = parseSteps(CharString(file), log, hook, prefix, prefixAsSuffix); }, reason);
  if (returned) return result;
  // Raised where no record of its own was made: a file that was found but
  // cannot be opened or read at the first characters, an evaluation error
  // while interpolation keys are sorted, memory exhaustion, or the hook.
  lastError_.message = reason;
  lastError_.line = 0;
  // Whatever part of the program was merged before the failure gets its
  // handles, so that the handle table stays complete.
  callGuarded([&] { adoptUnboundObjects(false); }, reason);
  return 0;
}

int ParserImpl::parseSteps(const CharString& file, ProgressLog* log, ObjectHook* hook, const char* prefix,
                           bool prefixAsSuffix) {
  // The list set last, alone: the preprocessor appends to what it has.
  preprocessor_.clearIncludePaths();
  preprocessor_.setIncludePaths(includePaths_);
  if (!preprocessor_.open(file, log)) {
    lastError_ = preprocessor_.getErrorInfo();
    return 0;
  }
  // Declared before the lexer, the grammar and the new program, so that
  // nothing that points into the parse's files outlives their abandonment.
  ParseFiles files(preprocessor_);

  SceneLexer lexer(&preprocessor_);
  SceneGrammar grammar(&lexer, prefix, prefixAsSuffix, hook ? 1 : 0);
  ProgramPtr parsed(grammar.parseProgram());
  if (!parsed.get()) {
    lastError_ = grammar.getErrorInfo();
    return 0;
  }

  const bool first = mainProgram_ == nullptr;
  Table<PropertyReferenceAST*> bound(0);
  CharString reason;
  // The evaluation's exceptions of the key sort fail the parse like an
  // unresolved reference.
  if (!callGuarded([&] { decorateProgram(parsed.get(), this, first ? nullptr : &bound); }, reason)) {
    lastError_.message = reason;
    lastError_.line = 0;
    return 0;
  }

  for (int i = 0; i < objects_.count; ++i) objects_[i]->numPropertiesBeforeMerge = objects_[i]->propertyCount;

  if (first) {
    files.keep();
    mainProgram_ = parsed.release();
    firstNewObject_ = 0;
    updatedObjects_.resize(0);
    adoptUnboundObjects(true);
  } else {
    firstNewObject_ = objects_.count;
    updatedObjects_.resize(0);
    const double previousTime = preprocessor_.getPreviousTime();
    const double currentTime = preprocessor_.getCurrentTime();
    rebindBeforeMerge(mainProgram_, parsed.get(), bound);
    files.keep();
    mainProgram_->merge(parsed.get(), previousTime, currentTime, &updatedObjects_);
    parsed.reset();
    adoptUnboundObjects(false);
    for (int i = 0; i < updatedObjects_.count; ++i) {
      ObjectAST* node = updatedObjects_[i];
      ObjectImpl* handle = node->object;
      if (!handle) continue;
      int surplus = node->countProperties() - handle->propertyCount;
      // The properties the merge added stand at the head of the node's list.
      for (PropertyAST* p = node->firstProperty; p && surplus > 0; p = p->next, --surplus) handle->addProperty(p);
    }
  }

  applyObjectHook(grammar.getCollectedReferences(), mainProgram_, hook);
  return 1;
}

void ParserImpl::adoptUnboundObjects(bool mostRecentFirst) {
  if (!mainProgram_) return;
  // The nodes without a handle are the ones entered by the last parse, at
  // the head of the list: the whole list after a first parse (most recent
  // first), or the added nodes of a merge (already in the order of their
  // first definition). Handles are listed in the order of first definition.
  std::vector<ObjectAST*> fresh;
  for (ObjectAST* o = mainProgram_->firstObject; o; o = o->next)
    if (!o->object) fresh.push_back(o);
  if (fresh.empty()) return;
  int index = objects_.count;
  objects_.resize(objects_.count + static_cast<int>(fresh.size()));
  for (int i = 0; i < static_cast<int>(fresh.size()); ++i) {
    ObjectAST* node =
        mostRecentFirst ? fresh[fresh.size() - 1 - static_cast<size_t>(i)] : fresh[static_cast<size_t>(i)];
    objects_[index++] = ObjectImpl::allocate(node);
  }
}

void ParserImpl::clear() {
  for (int i = 0; i < objects_.count; ++i) objects_[i]->release();
  objects_.resize(0);
  updatedObjects_.resize(0);
  if (mainProgram_) {
    mainProgram_->release();
    mainProgram_ = nullptr;
  }
  preprocessor_.reset();
  firstNewObject_ = 0;
}

int ParserImpl::enumObjects(EnumObjCallback& callback, int mode) {
  int calls = 0;
  if (mode == 2) {
    for (int i = 0; i < updatedObjects_.count; ++i) {
      ObjectImpl* o = updatedObjects_[i]->object;
      if (!o) continue;
      ++calls;
      if (!callback.call(o)) break;
    }
    return calls;
  }
  for (int i = mode == 0 ? 0 : firstNewObject_; i < objects_.count; ++i) {
    ++calls;
    if (!callback.call(objects_[i])) break;
  }
  return calls;
}

Object* ParserImpl::findObject(const char* name) {
  if (!name || !mainProgram_) return nullptr;
  ObjectAST* node = mainProgram_->findObject(name);
  return node ? node->object : nullptr;
}

}  // namespace ZUtils

ZUtils::Parser* createSceneParser() {
  try {
    return new ZUtils::ParserImpl();
  } catch (...) {
    return nullptr;
  }
}

void destroySceneParser(ZUtils::Parser* parser) { delete parser; }
