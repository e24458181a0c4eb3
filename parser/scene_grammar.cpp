#include "parser/scene_grammar.h"

#include <climits>
#include <cstring>

#include "base/math/truncate_to_int.h"
#include "parser/builtin_functions.h"
#include "parser/list_scan.h"
#include "parser/list_writer.h"
#include "parser/number_text.h"
#include "parser/program_ast.h"

namespace ZUtils {

namespace {

// Owns a node under construction until its parent takes it; releases it when
// an error passes.
template <class T>
class Held {
 public:
  explicit Held(T* p = nullptr) : p_(p) {}
  ~Held() {
    if (p_) p_->release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T* take() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  void reset(T* p) {
    if (p_) p_->release();
    p_ = p;
  }

 private:
  T* p_;
};

typedef Held<ExpressionAST> HeldExpr;

// Element index of a member name (a.p.y is a.p[1]); -1 when not a member.
int memberIndex(const char* name) {
  static const struct {
    const char* name;
    int index;
  } kMembers[] = {{"x", 0}, {"r", 0}, {"m", 0}, {"y", 1}, {"g", 1}, {"offset", 1}, {"z", 2}, {"b", 2}, {"alpha", 3}};
  for (const auto& m : kMembers)
    if (std::strcmp(name, m.name) == 0) return m.index;
  return -1;
}

// A number of ListInt truncates toward zero; one of ListFloat rounds to the
// nearest float.
template <class T>
T convertItem(double v);
template <>
int convertItem<int>(double v) {
  return truncateToInt(v);
}
template <>
float convertItem<float>(double v) {
  return static_cast<float>(v);
}

// Scans in a row that take no item before a list stays on the token path.
constexpr int kMaxIdleScans = 2;

// The property of the object with this name, by a walk of its list.
PropertyAST* propertyNamed(ObjectAST* object, const char* name) {
  for (PropertyAST* q = object->firstProperty; q; q = q->next) {
    const char* n = q->name.ptr();
    if (n == name || (n && name && std::strcmp(n, name) == 0)) return q;
  }
  return nullptr;
}

CharString joined(const char* a, const char* b, const char* c) {
  CharString s(a);
  s += b;
  s += c;
  return s;
}

}  // namespace

SceneGrammar::SceneGrammar(SceneLexer* lexer, const char* prefix, bool prefixAsSuffix, int collectReferences)
    : lexer_(lexer),
      held_(false),
      collectReferences_(collectReferences),
      prefix_(prefix && *prefix ? prefix : nullptr),
      prefixAsSuffix_(prefixAsSuffix),
      strings_(1000),
      references_(100),
      depth_(0),
      height_(0) {}

SceneGrammar::~SceneGrammar() {}

double SceneGrammar::numberFromText(const char* text) { return ZUtils::numberFromText(text); }

void SceneGrammar::fail(const char* message) { throw InvalidSyntaxException(CharString(message)); }
void SceneGrammar::fail(const CharString& message) { throw InvalidSyntaxException(message); }

void SceneGrammar::nextToken(bool dataString) {
  if (held_) {
    current_.swap(lookahead_);
    held_ = false;
  } else {
    lexer_->nextToken(current_);
  }
  // No look-ahead past the real end of the input.
  if (!current_.isEndOfInput()) {
    if (dataString)
      lexer_->readEncodedString(lookahead_);
    else
      lexer_->nextToken(lookahead_);
    held_ = true;
  }
}

int SceneGrammar::expect(int kind) {
  if (current_.kind == kind) {
    nextToken(false);
    return 1;
  }
  current_.text();
  return 0;
}

bool SceneGrammar::currentTextIs(const char* text) {
  return current_.textLength() == static_cast<int>(std::strlen(text)) &&
         std::memcmp(current_.chars.data, text, static_cast<size_t>(current_.textLength())) == 0;
}

CharString SceneGrammar::qualify(const char* name) const {
  if (prefix_.empty()) return CharString(name);
  if (prefixAsSuffix_) {
    CharString s(name);
    s += prefix_;
    return s;
  }
  CharString s(prefix_.ptr());
  s += name;
  return s;
}

void SceneGrammar::collect(CharString* objectName) {
  if (collectReferences_) references_.append(objectName);
}

void SceneGrammar::noteHeight(int h) {
  if (h > kMaxDepth) fail("Expression nested too deeply");
  height_ = h;
}

// --- programs and objects ----------------------------------------------------

ProgramAST* SceneGrammar::parseProgram() {
  Held<ProgramAST> program(new ProgramAST());
  Preprocessor* pp = lexer_->getSource();
  try {
    nextToken(false);
    while (!current_.isEndOfInput()) {
      // An end token that is not the end of the input stands for a number
      // with an empty exponent: the source does not end here.
      if (current_.kind == TOKEN_END) fail(joined("Token \"", current_.text(), "\" not recognized as valid token"));
      ObjectAST* object = parseObject();
      program->addObject(object, pp->getPreviousTime(), pp->getCurrentTime(), nullptr);
    }
  } catch (const InvalidSyntaxException& e) {
    error_.message = e.getMessage();
    error_.line = lexer_->getLine();
    error_.file = lexer_->getFileName();
    return nullptr;
  } catch (const InvalidSourceFile& e) {
    error_.message = e.getMessage();
    error_.quotedPath = e.quotedPath();
    error_.line = lexer_->getLine();
    error_.file = lexer_->getFileName();
    return nullptr;
  }
  return program.take();
}

ObjectAST* SceneGrammar::parseObject() {
  Held<ObjectAST> object(ObjectAST::create(CharString(current_.text())));
  if (!expect(TOKEN_IDENTIFIER)) fail("Expected identifier");
  if (current_.kind == TOKEN_IDENTIFIER) {
    object->name = qualify(current_.text());
    nextToken(false);
  } else {
    object->name = CharString("");
  }
  if (!expect(TOKEN_LBRACE)) fail("expected a \"{\" at beginning of object definition");
  Preprocessor* pp = lexer_->getSource();
  // A repeated property name is found by a walk of the object's few
  // properties; past kWalkedProperties through a table, so that an object
  // with very many properties does not cost quadratic time.
  int distinct = 0;
  bool indexed = false;
  while (current_.kind != TOKEN_RBRACE && !current_.isEndOfInput()) {
    PropertyAST* p = parseProperty();
    PropertyAST* existing = nullptr;
    if (indexed) {
      auto it = propertyIndex_.find(p->name.ptr());
      if (it != propertyIndex_.end()) existing = *it.value();
    } else {
      existing = propertyNamed(object.get(), p->name.ptr());
    }
    object->addProperty(p, existing, pp->getPreviousTime(), pp->getCurrentTime());
    if (existing) continue;
    if (indexed) {
      propertyIndex_.insert(p->name.ptr(), p);
    } else if (++distinct > kWalkedProperties) {
      indexed = true;
      propertyIndex_.clear();
      propertyIndex_.initBuckets();
      for (PropertyAST* q = object->firstProperty; q; q = q->next) propertyIndex_.insert(q->name.ptr(), q);
    }
  }
  if (!expect(TOKEN_RBRACE)) fail("expected a \"}\" at end of object definition");
  return object.take();
}

PropertyAST* SceneGrammar::parseProperty() {
  // Any token names a property, but not a malformed number.
  if (current_.kind == TOKEN_END) fail(joined("Token \"", current_.text(), "\" not recognized as valid token"));
  const CharString name(current_.text());
  const CharString file = lexer_->getFileName();
  const int line = lexer_->getLine();
  nextToken(false);
  if (!expect(TOKEN_EQUALS)) fail("expected a \"=\" after property name");
  depth_ = 0;
  HeldExpr e(parseExpression());
  if (!expect(TOKEN_SEMICOLON)) fail("expected a \";\" after property definition");
  return PropertyAST::create(name, e.take(), file, line);
}

// --- expressions ---------------------------------------------------------------

ExpressionAST* SceneGrammar::parseExpression() {
  if (++depth_ > kMaxDepth) fail("Expression nested too deeply");
  HeldExpr left(parseTerm());
  int h = height_;
  while (current_.kind == TOKEN_PLUS || current_.kind == TOKEN_MINUS) {
    const int op = current_.kind;
    nextToken(false);
    HeldExpr right(parseTerm());
    h = (h > height_ ? h : height_) + 1;
    if (h > kMaxDepth) fail("Expression nested too deeply");
    ExpressionAST* l = left.take();
    left.reset(new BinaryExpressionAST(l, right.take(), op));
  }
  --depth_;
  height_ = h;
  return left.take();
}

ExpressionAST* SceneGrammar::parseTerm() {
  HeldExpr left(parsePrimary());
  int h = height_;
  while (current_.kind == TOKEN_STAR || current_.kind == TOKEN_SLASH) {
    const int op = current_.kind;
    nextToken(false);
    HeldExpr right(parsePrimary());
    h = (h > height_ ? h : height_) + 1;
    if (h > kMaxDepth) fail("Expression nested too deeply");
    ExpressionAST* l = left.take();
    left.reset(new BinaryExpressionAST(l, right.take(), op));
  }
  height_ = h;
  return left.take();
}

ExpressionAST* SceneGrammar::parsePrimary() {
  bool negate = false;
  if (current_.kind == TOKEN_MINUS) {
    nextToken(false);
    negate = true;
  } else if (current_.kind == TOKEN_PLUS) {
    nextToken(false);
  }
  HeldExpr result;
  height_ = 1;
  switch (current_.kind) {
    case TOKEN_NUMBER:
      result.reset(NumberExpressionAST::create(parseNumber()));
      height_ = 1;
      break;
    case TOKEN_STRING: {
      const CharString dir = lexer_->getFileDirectory();
      if (current_.dropped >= 1) {
        const int64_t len = current_.length;  // the span between the quotes, escapes included
        if (len > INT_MAX) fail("String literal is too long");
        result.reset(StringExpressionAST::createDeferred(dir, current_.position, static_cast<int>(len)));
      } else {
        result.reset(StringExpressionAST::create(dir, CharString(current_.text())));
      }
      nextToken(false);
      height_ = 1;
      break;
    }
    case TOKEN_LPAREN:
      nextToken(false);
      result.reset(parseExpression());
      if (!expect(TOKEN_RPAREN)) fail("Expected \")\"");
      break;
    case TOKEN_IDENTIFIER:
      if (held_ && lookahead_.kind == TOKEN_LPAREN)
        result.reset(parseCall());
      else
        result.reset(parseReference());
      break;
    default: fail(joined("Token \"", current_.text(), "\" not recognized as valid token"));
  }
  if (negate) {
    const int h = height_ + 1;
    result.reset(NegatedExpressionAST::create(result.take()));
    noteHeight(h);
  }
  return result.take();
}

double SceneGrammar::parseNumber() {
  bool negative = false;
  if (current_.kind == TOKEN_MINUS) {
    negative = true;
    nextToken(false);
  }
  if (current_.kind == TOKEN_PLUS) nextToken(false);
  if (current_.kind != TOKEN_NUMBER) fail("Expected a number literal");
  double v = ZUtils::numberFromText(current_.chars.data, current_.textLength());
  if (negative) v = -v;
  nextToken(false);
  return v;
}

ExpressionAST* SceneGrammar::parseCall() {
  const CharString name(current_.text());
  const char* kw = name.ptr();
  int argCount = 0;
  if (const int id = findBuiltinFunction(kw, &argCount)) return parseBuiltinCall(id, argCount);
  if (std::strcmp(kw, "List") == 0) return parseListCall();
  if (std::strcmp(kw, "interpolate") == 0) return parseInterpolateCall();
  // Fixed-arity constructors: Vector, Color, AColor, Matrix, Transform.
  int arity = 0;
  if (std::strcmp(kw, "Vector") == 0 || std::strcmp(kw, "Color") == 0 || std::strcmp(kw, "Matrix") == 0)
    arity = 3;
  else if (std::strcmp(kw, "AColor") == 0)
    arity = 4;
  else if (std::strcmp(kw, "Transform") == 0)
    arity = 2;
  if (arity) return parseConstructorCall(kw, arity);
  return parseEncodedListCall(kw);
}

ExpressionAST* SceneGrammar::parseBuiltinCall(int id, int argCount) {
  nextToken(false);
  nextToken(false);
  Held<BuiltinFunctionAST> call(new BuiltinFunctionAST(id));
  int h = 0;
  for (int i = 0; i < argCount; ++i) {
    call->addArgument(parseExpression());
    if (height_ > h) h = height_;
    if (i < argCount - 1 && !expect(TOKEN_COMMA)) fail("Expected \",\" between function arguments");
  }
  if (!expect(TOKEN_RPAREN)) fail("Expected \")\" to close function call");
  noteHeight(h + 1);
  return call.take();
}

ExpressionAST* SceneGrammar::parseListCall() {
  nextToken(false);
  nextToken(false);
  Held<ListExpressionAST> list(new ListExpressionAST());
  int h = 0;
  if (current_.kind == TOKEN_RPAREN) {
    nextToken(false);
  } else {
    for (;;) {
      list->addItem(parseExpression());
      if (height_ > h) h = height_;
      if (current_.kind != TOKEN_COMMA) break;
      nextToken(false);
    }
    if (!expect(TOKEN_RPAREN)) fail("Expected \")\"");
  }
  noteHeight(h + 1);
  return list.take();
}

ExpressionAST* SceneGrammar::parseInterpolateCall() {
  nextToken(false);
  nextToken(false);
  Held<InterpolateExpressionAST> interp(InterpolateExpressionAST::create());
  int h = 0;
  for (;;) {
    if (!expect(TOKEN_LPAREN)) fail("Expected \"(\" to begin interpolate pair");
    HeldExpr key(parseExpression());
    if (height_ > h) h = height_;
    if (!expect(TOKEN_COMMA)) fail("Expected \",\" between interpolate pair elements");
    HeldExpr value(parseExpression());
    if (height_ > h) h = height_;
    if (!expect(TOKEN_RPAREN)) fail("Expected \")\" after interpolate pair");
    ExpressionAST* k = key.take();
    interp->addKey(k, value.take());
    if (current_.kind != TOKEN_COMMA) break;
    nextToken(false);
  }
  if (!expect(TOKEN_RPAREN)) fail("Expected \")\" after interpolate");
  noteHeight(h + 1);
  return interp.take();
}

ExpressionAST* SceneGrammar::parseConstructorCall(const char* kw, int arity) {
  nextToken(false);
  nextToken(false);
  const bool transform = arity == 2;
  HeldExpr parts[4];
  int h = 0;
  for (int i = 0; i < arity; ++i) {
    parts[i].reset(parseExpression());
    if (height_ > h) h = height_;
    if (i < arity - 1) {
      if (!expect(TOKEN_COMMA)) fail(joined("Expected \",\" in ", kw, " definition"));
    } else if (!expect(TOKEN_RPAREN)) {
      fail(joined(transform ? "Expected \")\" in " : "Expected \")\" after ", kw, " definition"));
    }
  }
  ExpressionAST* node;
  if (kw[0] == 'V' || kw[0] == 'C') {
    ExpressionAST* x = parts[0].take();
    ExpressionAST* y = parts[1].take();
    node = VectorExpressionAST::create(x, y, parts[2].take(), kw[0] == 'V' ? VALUE_VECTOR : VALUE_COLOR);
  } else if (kw[0] == 'A') {
    ExpressionAST* r = parts[0].take();
    ExpressionAST* g = parts[1].take();
    ExpressionAST* b = parts[2].take();
    node = AColorExpressionAST::create(r, g, b, parts[3].take());
  } else if (kw[0] == 'M') {
    ExpressionAST* c0 = parts[0].take();
    ExpressionAST* c1 = parts[1].take();
    node = MatrixExpressionAST::create(c0, c1, parts[2].take());
  } else {
    ExpressionAST* m = parts[0].take();
    node = TransformExpressionAST::create(m, parts[1].take());
  }
  HeldExpr held(node);
  noteHeight(h + 1);
  return held.take();
}

ExpressionAST* SceneGrammar::parseEncodedListCall(const char* kw) {
  ExpressionAST* list = nullptr;
  if (std::strcmp(kw, "TransformHex") == 0)
    list = parseTransformHex();
  else if (std::strcmp(kw, "ListVector") == 0)
    list = parseTripleList<Vector>("Vector", "Expected Vector keyword in ListVector definition",
                                   "\"(\" expected after Vector keyword");
  else if (std::strcmp(kw, "ListColor") == 0)
    list = parseTripleList<Color>("Color", "Expected Color keyword in ListColor definition",
                                  "\"(\" expected after Color keyword");
  else if (std::strcmp(kw, "ListInt") == 0)
    list = parseNumberList<int>();
  else if (std::strcmp(kw, "ListFloat") == 0)
    list = parseNumberList<float>();
  else if (std::strcmp(kw, "ListString") == 0)
    list = parseStringList();
  else if (std::strcmp(kw, "ListVectorHex") == 0)
    list = parseHexList<Vector>(kw);
  else if (std::strcmp(kw, "ListIntHex") == 0)
    list = parseHexList<int>(kw);
  else if (std::strcmp(kw, "ListFloatHex") == 0)
    list = parseHexList<float>(kw);
  else if (std::strcmp(kw, "ListColorHex") == 0)
    list = parseHexList<Color>(kw);
  else
    fail(joined("Functor \"", kw, "\" not recognized"));
  height_ = 1;
  return list;
}

ExpressionAST* SceneGrammar::parseReference() {
  const CharString objectName = qualify(current_.text());
  nextToken(false);
  if (current_.kind == TOKEN_COLON) {
    nextToken(false);
    if (!expect(TOKEN_COLON)) fail("Expected \":\" to form Runtime value reference");
    const CharString valueName(current_.text());
    if (!expect(TOKEN_IDENTIFIER)) fail("Identifier expected");
    RuntimeValueAST* node = new RuntimeValueAST(objectName, valueName);
    collect(&node->objectName);
    height_ = 1;
    return node;
  }
  if (current_.kind == TOKEN_DOT) {
    nextToken(false);
    const CharString propertyName(current_.text());
    if (!expect(TOKEN_IDENTIFIER)) fail("Identifier expected");
    PropertyReferenceAST* ref = new PropertyReferenceAST(objectName, propertyName);
    collect(&ref->objectName);
    height_ = 1;
    if (current_.kind != TOKEN_LBRACKET && current_.kind != TOKEN_DOT) return ref;
    Held<ArrayExpressionAST> array(new ArrayExpressionAST(ref));
    int h = 1;
    while (current_.kind == TOKEN_LBRACKET) {
      nextToken(false);
      HeldExpr index(parseExpression());
      if (height_ > h) h = height_;
      array->addIndex(index.take());
      if (!expect(TOKEN_RBRACKET)) fail("Expected \"]\"");
    }
    if (current_.kind == TOKEN_DOT) {
      nextToken(false);
      const int member = memberIndex(current_.text());
      if (member < 0) fail("expected valid indexing member (x,y,z,r,g,b,alpha,etc.)");
      nextToken(false);
      HeldExpr index(NumberExpressionAST::create(member));
      array->addIndex(index.take());
    }
    noteHeight(h + 1);
    return array.take();
  }
  ObjectReferenceAST* node = ObjectReferenceAST::create(objectName);
  collect(&node->objectName);
  height_ = 1;
  return node;
}

// --- typed lists and data strings ---------------------------------------------

// The literal lists read their items in two ways that give the same result
// and the same errors: scanned straight from the preprocessor's block
// (list_scan.h) while the items are plain, and through the tokens (the
// token path) for whatever the scan does not take: a comment, a directive,
// an odd number form, an error, an item that runs past the block. The scan
// starts where the grammar holds no token, with the lexer's current
// character the first after the "(" or after a ","; it stops at the start of
// an item it does not take, where the token path reads that item; after its
// "," the grammar backs up to there and the scan goes on. The items are
// written straight into the node's array.

// With the list keyword current and its "(" the look-ahead: moves past both.
// True when the grammar now holds no token and the scan can start.
bool SceneGrammar::enterListScan() {
  const unsigned char* from;
  const unsigned char* end;
  if (list_scan::enabled() && held_ && lookahead_.kind == TOKEN_LPAREN && lexer_->getSource()->blockView(&from, &end) &&
      *from == lexer_->currentChar()) {
    held_ = false;
    return true;
  }
  nextToken(false);
  nextToken(false);
  return false;
}

// With a "," after an item current (read by the token path): backs up to the
// character after it, dropping the look-ahead, when the preprocessor can.
bool SceneGrammar::resumeListScan() {
  if (!list_scan::enabled() || !held_ || current_.kind != TOKEN_COMMA) return false;
  if (!lexer_->getSource()->backUpTo(current_.position)) return false;
  lexer_->resync();
  held_ = false;
  return true;
}

// Runs one scan from the lexer's current character and delivers what it
// took. Returns whether it took the closing ")"; either way the token window
// is then filled from where it stopped, as the token path would have it.
template <class Scan>
bool SceneGrammar::scanList(Scan&& scan) {
  Preprocessor* pp = lexer_->getSource();
  const unsigned char* from;
  const unsigned char* end;
  bool closed = false;
  if (pp->blockView(&from, &end)) {
    const list_scan::Result r = scan(from, end);
    if (r.resume != from) {
      pp->deliverUpTo(r.resume);
      lexer_->resync();
    }
    closed = r.closed;
  }
  nextToken(false);
  return closed;
}

// The walk both literal list shapes share. scan(items, from, end, took) runs
// the block scan over the items at hand (setting took when it takes one);
// token(items) reads one item on the token path, after which the scan takes
// over again at the next ",".
template <class T, class Scan, class Token>
ExpressionAST* SceneGrammar::parseLiteralList(Scan&& scan, Token&& token) {
  Held<ListTypeExpressionAST<T>> node(new ListTypeExpressionAST<T>());
  ListWriter<T> items(node->values);
  bool scanning = enterListScan();
  int idle = 0;  // scans in a row that took no item
  for (;;) {
    if (scanning) {
      bool took = false;
      const bool closed =
          scanList([&](const unsigned char* from, const unsigned char* end) { return scan(items, from, end, took); });
      if (closed) {
        items.finish();
        return node.take();
      }
      idle = took ? 0 : idle + 1;
    }
    if (current_.kind == TOKEN_RPAREN) break;
    token(items);
    if (current_.kind != TOKEN_COMMA) break;
    // A list whose items keep stopping the scan (a comment after each) stays
    // on the token path.
    scanning = idle < kMaxIdleScans && resumeListScan();
    if (!scanning) nextToken(false);
  }
  if (!expect(TOKEN_RPAREN)) fail(") expected");
  items.finish();
  return node.take();
}

template <class T>
ExpressionAST* SceneGrammar::parseTripleList(const char* keyword, const char* keywordMessage,
                                             const char* parenMessage) {
  const size_t keywordLength = std::strlen(keyword);
  auto scan = [&](ListWriter<T>& items, const unsigned char* from, const unsigned char* end, bool& took) {
    items.reserveMore(list_scan::countBeforeEnd(from, end, '('));
    return list_scan::triples(from, end, keyword, keywordLength, [&](double x, double y, double z) {
      items.put(T(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
      took = true;
    });
  };
  auto token = [&](ListWriter<T>& items) {
    if (!currentTextIs(keyword)) fail(keywordMessage);
    nextToken(false);
    if (!expect(TOKEN_LPAREN)) fail(parenMessage);
    const float x = static_cast<float>(parseNumber());
    if (!expect(TOKEN_COMMA)) fail("\",\" expected");
    const float y = static_cast<float>(parseNumber());
    if (!expect(TOKEN_COMMA)) fail("\",\" expected");
    const float z = static_cast<float>(parseNumber());
    if (!expect(TOKEN_RPAREN)) fail("\")\" expected");
    items.put(T(x, y, z));
  };
  return parseLiteralList<T>(scan, token);
}

template <class T>
ExpressionAST* SceneGrammar::parseNumberList() {
  auto scan = [](ListWriter<T>& items, const unsigned char* from, const unsigned char* end, bool& took) {
    items.reserveMore(list_scan::countBeforeEnd(from, end, ',') + 1);
    return list_scan::numbers(from, end, [&](double v) {
      items.put(convertItem<T>(v));
      took = true;
    });
  };
  return parseLiteralList<T>(scan, [&](ListWriter<T>& items) { items.put(convertItem<T>(parseNumber())); });
}

ExpressionAST* SceneGrammar::parseStringList() {
  nextToken(false);
  nextToken(false);
  Held<ListTypeExpressionAST<CharString>> node(new ListTypeExpressionAST<CharString>());
  node->setDirectory(lexer_->getFileDirectory());
  strings_.reset();
  if (current_.kind == TOKEN_RPAREN) {
    nextToken(false);
  } else {
    for (;;) {
      if (current_.kind != TOKEN_STRING) fail("Expected a string");
      *strings_.newElement() = CharString(current_.text());
      nextToken(false);
      if (current_.kind != TOKEN_COMMA) break;
      nextToken(false);
    }
    if (!expect(TOKEN_RPAREN)) fail(") expected");
  }
  const int n = strings_.getCount();
  node->allocate(n);
  Sequence<CharString>::Iterator it;
  strings_.begin(it);
  for (int i = 0; i < n; ++i) node->setElement(i, *it.next());
  return node.take();
}

template <class T>
ExpressionAST* SceneGrammar::parseHexList(const char* keyword) {
  const CharString kw(keyword);  // the keyword token's text is about to be reused
  nextToken(true);               // the token after the "(" is read as a data string
  nextToken(false);
  if (current_.length > INT_MAX) fail("Encoded data string is too long");
  Held<ListTypeExpressionAST<T>> node(
      new ListTypeExpressionAST<T>(current_.position, static_cast<int>(current_.length)));
  nextToken(false);
  if (!expect(TOKEN_RPAREN)) fail(joined("Expected \")\" after ", kw.ptr(), " definition"));
  return node.take();
}

ExpressionAST* SceneGrammar::parseTransformHex() {
  nextToken(false);
  nextToken(false);
  HeldExpr node(TransformHexExpressionAST::create(current_.position, current_.textLength()));
  nextToken(false);
  if (!expect(TOKEN_RPAREN)) fail("Expected \")\" after TransformHex definition");
  return node.take();
}

}  // namespace ZUtils
