#include "parser/encoded_lists.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/encoded_buffer.h"
#include "parser/exceptions.h"

namespace ZUtils {

namespace {

[[noreturn]] void fail(const char* message) { throw InvalidOpException(CharString(message)); }

// The decoded bytes of the encoded text at position: on return bytes holds
// them at its start and the count of valid bytes is returned.
int readEncodedBytes(const SourcePosition& position, int length, RefArray<char>& bytes) {
  if (length <= 0) return 0;
  bytes.allocate(length);
  if (!readSourceText(position, bytes.data, length)) fail("Unable to read encoded data from the scene file.");
  const bool zipped = hasZIPBMagic(bytes) || hasZIPCMagic(bytes);
  ErrorChain error = decodeSceneBuffer(bytes);
  if (!error.isEmpty()) {
    const ErrorRecord* r = error.head();
    if (r->message[0]) throw InvalidOpException(CharString(r->message));
    char text[64];
    safeSnprintf(text, sizeof text, "Unable to decode encoded data (code %d).", r->code);
    throw InvalidOpException(CharString(text));
  }
  // A compressed text is replaced by an array of exactly the decoded size
  // (its header's size, checked by the decoder against what the payload can
  // produce); plain hexadecimal is decoded in place to half its length.
  return zipped ? bytes.count : length / 2;
}

// Hands the decoded bytes to a typed array without copying them: the
// counter keeps the byte array and frees it with the last holder.
template <class T>
class AdoptedBytes : public RefCounter<T> {
 public:
  explicit AdoptedBytes(const RefArray<char>& b) : bytes(b) {}
  T* newArray(int) override { return nullptr; }
  void deleteArray(T*) override { bytes.release(); }

 private:
  RefArray<char> bytes;
};

template <class T>
void readList(const ListTypeExpressionAST<T>& node, RefArray<T>& out) {
  RefArray<char> bytes;
  const int decoded = readEncodedBytes(node.position, node.length, bytes);
  const int n = decoded / static_cast<int>(sizeof(T));  // a partial last element is dropped
  out.release();
  // A compressed list arrives as an array of its own, exactly its size:
  // share it. A hex list is decoded in place in a text twice the size: copy.
  const bool exact = bytes.count == decoded;
  const bool aligned = reinterpret_cast<uintptr_t>(bytes.data) % alignof(T) == 0;
  if (n > 0 && exact && aligned && bytes.counter) {
    out.counter = new AdoptedBytes<T>(bytes);
    out.data = reinterpret_cast<T*>(bytes.data);
    out.count = n;
    return;
  }
  out.allocate(n);
  if (n > 0) std::memcpy(static_cast<void*>(out.data), bytes.data, static_cast<size_t>(n) * sizeof(T));
}

// An encoded list is decoded at its first evaluation and the node keeps the
// array: every Node and frame that evaluates it shares that one copy, as they
// share a literal list's items, and it goes with the tree. Evaluation thus
// keeps state of its own, on purpose: decoding anew at every evaluation made
// a scene whose Nodes share encoded lists hundreds of times slower to walk
// than its literal twin, while the kept array is no more than what that twin
// holds from its parse on. A failed decoding keeps nothing, so the next
// evaluation tries again and fails the same way.
// Like the deferred text of a long string, the node is written here: one
// parser's trees are evaluated by one thread at a time.
template <class T>
void listValues(ListTypeExpressionAST<T>& node, RefArray<T>& out) {
  if (node.hasValues || node.decoded) {
    out = node.values;
    return;
  }
  RefArray<T> items;
  readList(node, items);
  node.values = items;
  node.decoded = 1;
  out = items;
}

}  // namespace

const CharString& getStringText(StringExpressionAST& node) {
  if (node.loaded) return node.text;
  const int n = node.length;
  if (n <= 0) {
    node.text = CharString();
    node.loaded = 1;
    return node.text;
  }
  // The text is read together with the character before it, its opening
  // quote: between single quotes a backslash takes the next character
  // literally, and the escapes are resolved here as the lexer resolves them
  // in a short string. Read into a buffer of its own, so that a failed read
  // leaves the node as it was and a later evaluation tries again.
  const int before = node.position.offset > 0 && n < INT_MAX ? 1 : 0;
  SourcePosition from = node.position;
  from.offset -= static_cast<uint64_t>(before);
  std::vector<char> raw(static_cast<size_t>(n) + static_cast<size_t>(before));
  if (!readSourceText(from, raw.data(), n + before)) fail("Unable to read a string from the scene file.");
  const bool escaped = before && raw[0] == '\'';
  CharString fresh;
  fresh.allocWritable(n, 0);
  char* p = fresh.writablePtr();
  int k = 0;
  for (size_t i = static_cast<size_t>(before); i < raw.size(); ++i) {
    if (escaped && raw[i] == '\\' && ++i == raw.size()) break;
    p[k++] = raw[i];
  }
  p[k] = 0;
  node.text = k == n ? fresh : CharString(p, k);
  node.loaded = 1;
  return node.text;
}

void readVectorList(const ListTypeExpressionAST<Vector>& node, RefArray<Vector>& out) { readList(node, out); }
void readIntList(const ListTypeExpressionAST<int>& node, RefArray<int>& out) { readList(node, out); }
void readFloatList(const ListTypeExpressionAST<float>& node, RefArray<float>& out) { readList(node, out); }
void readColorList(const ListTypeExpressionAST<Color>& node, RefArray<Color>& out) { readList(node, out); }

void readStringList(const ListTypeExpressionAST<CharString>&, RefArray<CharString>& out) {
  out.release();
  out.allocate(0);
}

void getListValues(ListTypeExpressionAST<Vector>& node, RefArray<Vector>& out) { listValues(node, out); }
void getListValues(ListTypeExpressionAST<int>& node, RefArray<int>& out) { listValues(node, out); }
void getListValues(ListTypeExpressionAST<float>& node, RefArray<float>& out) { listValues(node, out); }
void getListValues(ListTypeExpressionAST<Color>& node, RefArray<Color>& out) { listValues(node, out); }

void getListValues(ListTypeExpressionAST<CharString>& node, RefArray<CharString>& out) {
  if (node.hasValues)
    out = node.values;
  else
    readStringList(node, out);
}

void readTransformHex(const TransformHexExpressionAST& node, TraceTransform& out) {
  out.makeIdentity();
  if (!node.hasData) return;
  RefArray<char> bytes;
  const int decoded = readEncodedBytes(node.position, node.length, bytes);
  if (decoded < static_cast<int>(sizeof(TraceTransform))) {
    char text[96];
    safeSnprintf(text, sizeof text, "TransformHex data holds %d bytes; a transform needs %d.", decoded,
                 static_cast<int>(sizeof(TraceTransform)));
    throw InvalidOpException(CharString(text));
  }
  // Nine floats, four unused bytes, then the three offset doubles.
  std::memcpy(static_cast<void*>(&out.m), bytes.data, sizeof(Matrix));
  double offset[3];
  std::memcpy(offset, bytes.data + offsetof(TraceTransform, offset), sizeof offset);
  out.offset = TracePoint(offset[0], offset[1], offset[2]);
}

}  // namespace ZUtils
