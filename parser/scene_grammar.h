#pragma once
// The scene grammar: a hand-written recursive-descent parser with one token
// of look-ahead that turns the lexer's tokens into a program of objects,
// properties and expression trees. The first error ends the parse; it is
// kept as {message, line, file} and no program is returned.
//
// Object names, in definitions and in references, are qualified with an
// optional prefix (or suffix); when asked, the places of the object names in
// reference nodes are collected so that an object hook can rename them.

#include "base/char_string.h"
#include "base/containers/hash_map.h"
#include "base/containers/sequence.h"
#include "base/containers/table.h"
#include "base/math/color.h"
#include "base/math/vector.h"
#include "parser/ast.h"
#include "parser/error_info.h"
#include "parser/scene_lexer.h"
#include "parser/token.h"

namespace ZUtils {

class ProgramAST;

class SceneGrammar {
 public:
  // Deeper nesting (groups, calls, lists) and longer operator chains are
  // refused: every walk of the tree (release, resolution, evaluation)
  // recurses once per level.
  static constexpr int kMaxDepth = 1000;

  SceneGrammar(SceneLexer* lexer, const char* prefix, bool prefixAsSuffix, int collectReferences);
  ~SceneGrammar();
  SceneGrammar(const SceneGrammar&) = delete;
  SceneGrammar& operator=(const SceneGrammar&) = delete;

  // The whole source as a new program (the caller releases it), or null
  // after an error (getErrorInfo tells which, with the file and line where
  // reading stopped).
  ProgramAST* parseProgram();
  const ErrorInfo& getErrorInfo() const { return error_; }
  // Addresses of the (qualified) object-name fields of the reference nodes
  // built, in source order; filled only when collecting.
  Table<CharString*>& getCollectedReferences() { return references_; }

  static double numberFromText(const char* text);

  // Token window, exposed for the expression and list readers.
  void nextToken(bool dataString = false);
  int expect(int kind);
  Token& current() { return current_; }

  ExpressionAST* parseExpression();
  ExpressionAST* parseTerm();
  ExpressionAST* parsePrimary();
  double parseNumber();

 private:
  ObjectAST* parseObject();
  PropertyAST* parseProperty();
  // A call: a built-in function, a List, an interpolate table, a value
  // constructor or an encoded list, by the name before its "(".
  ExpressionAST* parseCall();
  ExpressionAST* parseBuiltinCall(int id, int argCount);
  ExpressionAST* parseListCall();
  ExpressionAST* parseInterpolateCall();
  ExpressionAST* parseConstructorCall(const char* kw, int arity);
  ExpressionAST* parseEncodedListCall(const char* kw);
  ExpressionAST* parseReference();
  template <class T>
  ExpressionAST* parseTripleList(const char* keyword, const char* keywordMessage, const char* parenMessage);
  template <class T>
  ExpressionAST* parseNumberList();
  template <class T, class Scan, class Token>
  ExpressionAST* parseLiteralList(Scan&& scan, Token&& token);
  bool enterListScan();
  bool resumeListScan();
  template <class Scan>
  bool scanList(Scan&& scan);
  ExpressionAST* parseStringList();
  template <class T>
  ExpressionAST* parseHexList(const char* keyword);
  ExpressionAST* parseTransformHex();

  [[noreturn]] void fail(const char* message);
  [[noreturn]] void fail(const CharString& message);
  CharString qualify(const char* name) const;
  void collect(CharString* objectName);
  bool currentTextIs(const char* text);
  void noteHeight(int h);

  SceneLexer* lexer_;
  Token current_;
  Token lookahead_;
  bool held_;
  int collectReferences_;
  CharString prefix_;
  bool prefixAsSuffix_;
  Sequence<CharString> strings_;
  Table<CharString*> references_;
  // Properties of the object being read, by name (names owned by the
  // nodes), once it has more than kWalkedProperties.
  static constexpr int kWalkedProperties = 16;
  HashMap<const char*, PropertyAST*, BorrowedStringKey> propertyIndex_;
  ErrorInfo error_;
  int depth_;   // nesting of parseExpression calls
  int height_;  // height of the expression last built
};

}  // namespace ZUtils
