#pragma once
// Reading back what the parse left in the scene file: long strings, the
// encoded lists (ListVectorHex, ListIntHex, ListFloatHex, ListColorHex) and
// TransformHex records. The text is read through the stream that the node's
// source position names, while the file stays open after the parse.
//
// Failures (a short read, a damaged compressed buffer, a size that the data
// cannot hold) raise InvalidOpException with the reason; nothing is read past
// the decoded bytes and no result array is made before decoding succeeded.

#include "parser/ast.h"

namespace ZUtils {

// The string's text, read from the file at the first call and kept in the
// node from then on. A read that fails leaves the node unloaded.
const CharString& getStringText(StringExpressionAST& node);

// The decoded items of an encoded list node (a fresh array at every call).
void readVectorList(const ListTypeExpressionAST<Vector>& node, RefArray<Vector>& out);
void readIntList(const ListTypeExpressionAST<int>& node, RefArray<int>& out);
void readFloatList(const ListTypeExpressionAST<float>& node, RefArray<float>& out);
void readColorList(const ListTypeExpressionAST<Color>& node, RefArray<Color>& out);
// String lists have no encoded form: an allocated list of no strings.
void readStringList(const ListTypeExpressionAST<CharString>& node, RefArray<CharString>& out);

// The node's items: shared when it holds them; an encoded list is read and
// decoded at its first call and its items are shared from then on.
// out must be empty.
void getListValues(ListTypeExpressionAST<Vector>& node, RefArray<Vector>& out);
void getListValues(ListTypeExpressionAST<int>& node, RefArray<int>& out);
void getListValues(ListTypeExpressionAST<float>& node, RefArray<float>& out);
void getListValues(ListTypeExpressionAST<Color>& node, RefArray<Color>& out);
void getListValues(ListTypeExpressionAST<CharString>& node, RefArray<CharString>& out);

// The 64-byte transform record of a TransformHex node (nine floats, four
// unused bytes, three doubles); the identity for a node without data.
void readTransformHex(const TransformHexExpressionAST& node, TraceTransform& out);

}  // namespace ZUtils
