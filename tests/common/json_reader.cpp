/*
 * Reads JSON text into Json values and compares two of them. JsonParser moves one offset through
 * the text by recursive descent, and value() chooses object, array, string, literal or number from
 * the next character. As a friend, the parser fills a Json's fields directly. diffJson walks an
 * expected and an actual tree side by side, writing one path-labelled line per difference.
 * readTextFile supplies the text, inflating it when the name ends in .gz.
 */
#include "tests/common/json_reader.h"

#include <zlib.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "tests/common/files.h"

namespace ztest {

class JsonParser {
 public:
  // Keeps a reference, not a copy, so the text must outlive the parser; parseJson meets that by
  // using it within one call.
  explicit JsonParser(const std::string& t) : m_t(t) {}

  // Only whitespace may follow the top value, so "[1] x" fails at offset 4.
  Json document() {
    Json v = value();
    skipSpace();
    if (m_pos != m_t.size()) fail("trailing text");
    return v;
  }

 private:
  // The offset reported is where the parser stood when it gave up, not where the bad token began.
  [[noreturn]] void fail(const char* what) const {
    throw std::runtime_error(std::string("JSON: ") + what + " at offset " + std::to_string(m_pos));
  }
  void skipSpace() {
    while (m_pos < m_t.size() && (m_t[m_pos] == ' ' || m_t[m_pos] == '\n' || m_t[m_pos] == '\r' || m_t[m_pos] == '\t'))
      ++m_pos;
  }
  // Advances only on a full match; a word running past the end of the text compares unequal and
  // leaves the offset where it was.
  bool consume(const char* word) {
    const size_t n = std::char_traits<char>::length(word);
    if (m_t.compare(m_pos, n, word) == 0) {
      m_pos += n;
      return true;
    }
    return false;
  }
  // Literals are matched as prefixes, so "-Infinity" must be tried before number(), which would
  // stop after the minus and fail with bad number.
  Json value() {
    skipSpace();
    if (m_pos >= m_t.size()) fail("unexpected end");
    const char c = m_t[m_pos];
    if (c == '{') return object();
    if (c == '[') return array();
    if (c == '"') return make(Json::kString, string());
    if (consume("true")) return boolean(true);
    if (consume("false")) return boolean(false);
    if (consume("null")) return Json();
    // The spelled text is kept so a diff line can print NaN or Infinity as written.
    if (consume("NaN")) return make(Json::kNumber, "NaN", std::nan(""));
    if (consume("Infinity")) return make(Json::kNumber, "Infinity", HUGE_VAL);
    if (consume("-Infinity")) return make(Json::kNumber, "-Infinity", -HUGE_VAL);
    return number();
  }
  static Json make(Json::Kind kind, std::string text, double number = 0.0) {
    Json v;
    v.kind_ = kind;
    v.text_ = std::move(text);
    v.number_ = number;
    return v;
  }
  static Json boolean(bool b) {
    Json v;
    v.kind_ = Json::kBool;
    v.bool_ = b;
    return v;
  }
  // Takes the longest run of number characters, then requires strtod to use all of it; for
  // "[1.2.3]" strtod stops at the second dot and the error names offset 6.
  Json number() {
    const size_t start = m_pos;
    while (m_pos < m_t.size() && std::strchr("+-0123456789.eE", m_t[m_pos])) ++m_pos;
    if (m_pos == start) fail("unexpected character");
    const std::string text = m_t.substr(start, m_pos - start);
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    if (!end || *end != '\0') fail("bad number");
    return make(Json::kNumber, text, d);
  }
  // Entered on the opening quote; returns the decoded bytes with the offset just past the closing
  // quote. Unescaped bytes are copied as they are.
  std::string string() {
    ++m_pos;  // opening quote
    std::string out;
    while (true) {
      if (m_pos >= m_t.size()) fail("unterminated string");
      const char c = m_t[m_pos++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (m_pos >= m_t.size()) fail("bad escape");
      const char e = m_t[m_pos++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (m_pos + 4 > m_t.size()) fail("bad unicode escape");
          unsigned cp = static_cast<unsigned>(std::strtoul(m_t.substr(m_pos, 4).c_str(), nullptr, 16));
          m_pos += 4;
          // A surrogate pair is one character past U+FFFF; a lone low
          // surrogate from U+DC80 is the byte it escapes (the tools write a
          // byte of no UTF-8 character so, as Python's surrogateescape reads).
          if (cp >= 0xd800 && cp < 0xdc00 && m_pos + 6 <= m_t.size() && m_t.compare(m_pos, 2, "\\u") == 0) {
            const unsigned low = static_cast<unsigned>(std::strtoul(m_t.substr(m_pos + 2, 4).c_str(), nullptr, 16));
            if (low >= 0xdc00 && low < 0xe000) {
              cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
              m_pos += 6;
            }
          } else if (cp >= 0xdc80 && cp < 0xdd00) {
            out += static_cast<char>(cp - 0xdc00);
            break;
          }
          if (cp < 0x80) {
            out += static_cast<char>(cp);
          } else if (cp < 0x800) {
            out += static_cast<char>(0xc0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3f));
          } else if (cp < 0x10000) {
            out += static_cast<char>(0xe0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
          } else {
            out += static_cast<char>(0xf0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
          }
          break;
        }
        default: out += e; break;
      }
    }
  }
  // An empty array is handled before the loop, which always reads a value first; in [1,] that read
  // fails on ] as an unexpected character.
  Json array() {
    ++m_pos;
    Json a = make(Json::kArray, "");
    skipSpace();
    if (m_pos < m_t.size() && m_t[m_pos] == ']') {
      ++m_pos;
      return a;
    }
    while (true) {
      a.items_.push_back(value());
      skipSpace();
      if (m_pos < m_t.size() && m_t[m_pos] == ',') {
        ++m_pos;
        continue;
      }
      if (m_pos < m_t.size() && m_t[m_pos] == ']') {
        ++m_pos;
        return a;
      }
      fail("expected , or ]");
    }
  }
  // Members are appended in text order and duplicate keys are all kept; find() then returns the
  // first.
  Json object() {
    ++m_pos;
    Json o = make(Json::kObject, "");
    skipSpace();
    if (m_pos < m_t.size() && m_t[m_pos] == '}') {
      ++m_pos;
      return o;
    }
    while (true) {
      skipSpace();
      if (m_pos >= m_t.size() || m_t[m_pos] != '"') fail("expected a key");
      std::string key = string();
      skipSpace();
      if (m_pos >= m_t.size() || m_t[m_pos] != ':') fail("expected :");
      ++m_pos;
      o.members_.emplace_back(std::move(key), value());
      skipSpace();
      if (m_pos < m_t.size() && m_t[m_pos] == ',') {
        ++m_pos;
        continue;
      }
      if (m_pos < m_t.size() && m_t[m_pos] == '}') {
        ++m_pos;
        return o;
      }
      fail("expected , or }");
    }
  }

  const std::string& m_t;
  size_t m_pos = 0;
};

namespace {

// True for digits with an optional leading minus, so 1.50e2 and 5e-1 do not count as integers and
// are compared by value.
bool isIntegerText(const std::string& t) {
  if (t.empty()) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (!(std::isdigit(static_cast<unsigned char>(t[i])) || (i == 0 && t[i] == '-'))) return false;
  return true;
}

const char* kindName(Json::Kind k) {
  static const char* names[] = {"null", "bool", "number", "string", "array", "object"};
  return names[k];
}

// Paths grow as .key and [i] from an empty root, as in .list[1]. The maxDiffs check runs on entry
// to each call.
void diff(const Json& e, const Json& a, const std::string& path, const std::vector<std::string>& optional,
          std::vector<std::string>& out, size_t maxDiffs) {
  if (out.size() >= maxDiffs) return;
  if (e.kind() != a.kind()) {
    out.push_back(path + ": expected " + kindName(e.kind()) + " got " + kindName(a.kind()));
    return;
  }
  switch (e.kind()) {
    case Json::kNull: return;
    case Json::kBool:
      if (e.asBool() != a.asBool()) out.push_back(path + ": expected " + (e.asBool() ? "true" : "false"));
      return;
    case Json::kNumber: {
      bool same;
      // Doubles cannot tell 9007199254740993 from 9007199254740992, so integers compare by text;
      // any other pair, like 0.5 and 5e-1, compares by value, with NaN equal to NaN.
      if (isIntegerText(e.text()) && isIntegerText(a.text()))
        same = e.text() == a.text();
      else
        same = e.asNumber() == a.asNumber() || (std::isnan(e.asNumber()) && std::isnan(a.asNumber()));
      if (!same) out.push_back(path + ": expected " + e.text() + " got " + a.text());
      return;
    }
    case Json::kString:
      if (e.text() != a.text()) out.push_back(path + ": expected \"" + e.text() + "\" got \"" + a.text() + "\"");
      return;
    // On a length mismatch the items are not compared, so one line stands for the whole array.
    case Json::kArray:
      if (e.size() != a.size()) {
        out.push_back(path + ": expected " + std::to_string(e.size()) + " items, got " + std::to_string(a.size()));
        return;
      }
      for (size_t i = 0; i < e.size(); ++i)
        diff(e[i], a[i], path + "[" + std::to_string(i) + "]", optional, out, maxDiffs);
      return;
    // Expected members are checked first, in their order; actual members absent from expected
    // follow, unless their key is listed in optional.
    case Json::kObject:
      for (const auto& m : e.members()) {
        const Json* v = a.find(m.first);
        if (!v)
          out.push_back(path + "." + m.first + ": missing");
        else
          diff(m.second, *v, path + "." + m.first, optional, out, maxDiffs);
      }
      for (const auto& m : a.members())
        if (!e.find(m.first) && std::find(optional.begin(), optional.end(), m.first) == optional.end())
          out.push_back(path + "." + m.first + ": not expected");
      return;
  }
}

}  // namespace

const Json* Json::find(const std::string& key) const {
  if (kind_ != kObject) return nullptr;
  for (const auto& m : members_)
    if (m.first == key) return &m.second;
  return nullptr;
}

// The shared null lets lookups chain, so doc["s"]["deeper"] is null instead of an error.
const Json& Json::operator[](const std::string& key) const {
  static const Json none;
  const Json* v = find(key);
  return v ? *v : none;
}

const std::string& Json::str() const {
  if (kind_ != kString) throw std::runtime_error("JSON: not a string");
  return text_;
}

double Json::num() const {
  if (kind_ != kNumber) throw std::runtime_error("JSON: not a number");
  return number_;
}

Json parseJson(const std::string& text) { return JsonParser(text).document(); }

std::string readTextFile(const std::string& path) {
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    std::string out;
    char buf[1 << 16];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    gzclose(f);
    // gzread returns 0 at the end and a negative count on error; only an error throws, after the
    // file is closed.
    if (n < 0) throw std::runtime_error("cannot decompress " + path);
    return out;
  }
  std::string bytes;
  if (!ztest::readFile(path, bytes)) throw std::runtime_error("cannot open " + path);
  return bytes;
}

std::vector<std::string> diffJson(const Json& expected, const Json& actual,
                                  const std::vector<std::string>& optionalKeys, size_t maxDiffs) {
  std::vector<std::string> out;
  diff(expected, actual, "", optionalKeys, out, maxDiffs);
  return out;
}

}  // namespace ztest
