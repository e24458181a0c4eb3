// Encoded lists, TransformHex records and long strings read back from the
// scene file: plain hexadecimal, "ZIPB" and "ZIPC", damaged data, the one
// decoding of a list shared by its evaluations, and the one-time read of a
// long string.

#include "parser/encoded_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding_util.h"
#include "eval_util.h"

using namespace etest;

namespace {

// One expression and the description its evaluation must produce.
struct ListCase {
  std::string expression;
  std::string expected;
};

TEST(EncodedLists, DecodeToTheirItems) {
  // Seven floats reused by the cases: the first 3 make one vector, the first 6 make two vectors or
  // colors.
  const float v[7] = {1, 2, 3, -0.5f, 1e-3f, 7, 0};
  const int ints[4] = {1, -1, 255, 1 << 30};
  const std::string v13 = bytesOf(v, 3) + "\x7f";  // 13 bytes: one vector and a stray byte
  // Bytes past the last whole item are dropped, as the 13-byte vector data and the 14-byte color
  // data (three floats and two letters) show; plain hex, ZIPB and ZIPC of the same bytes decode
  // alike.
  const std::vector<ListCase> table = {
      {"ListIntHex(\"01000000FF000000\")", "ints(1 255)"},
      {"ListIntHex()", "ints()"},
      {"ListVectorHex(\"" + hexBytes(v13) + "\")", "vectors(1 2 3)"},
      {"ListFloatHex(\"" + hexBytes(bytesOf(v, 3)) + "\")", "floats(1 2 3)"},
      {"ListColorHex(\"" + hexBytes(bytesOf(v, 6)) + "\")", "colors(1 2 3, -0.5 0.00100000005 7)"},
      {"ListVectorHex(\"" + zipc(bytesOf(v, 6)) + "\")", "vectors(1 2 3, -0.5 0.00100000005 7)"},
      {"ListIntHex(\"" + zipb(bytesOf(ints, 4)) + "\")", "ints(1 -1 255 1073741824)"},
      {"ListFloatHex(\"" + zipb(bytesOf(v, 7)) + "\")", "floats(1 2 3 -0.5 0.00100000005 7 0)"},
      {"ListColorHex(\"" + zipc(bytesOf(v, 3) + "ab") + "\")", "colors(1 2 3)"},
  };
  for (const ListCase& c : table) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(evalExpr(c.expression), c.expected);
  }
}

// p holds ZIPC data, q the same vectors in plain hex, and r refers to p; evaluating p or q at time
// 0 and at 7 must return one array, and r must share p's array but not q's.
TEST(EncodedLists, EvaluationsShareOneDecodedArray) {
  const float v[6] = {1, 2, 3, 4, 5, 6};
  Scene s("A a { p = ListVectorHex(\"" + zipc(bytesOf(v, 6)) + "\"); q = ListVectorHex(\"" + hexBytes(bytesOf(v, 6)) +
          "\"); r = a.p; }");
  for (const char* name : {"p", "q"}) {
    Value first, second, other;
    EXPECT_EQ(s.eval("a", name, 0, 0, &first), "vectors(1 2 3, 4 5 6)");
    EXPECT_EQ(s.eval("a", name, 7, 0, &second), "vectors(1 2 3, 4 5 6)");
    EXPECT_EQ(first.vectorList.data, second.vectorList.data);
    EXPECT_EQ(s.eval("a", "r", 0, 0, &other), "vectors(1 2 3, 4 5 6)");
    EXPECT_EQ(std::string(name) == "p", other.vectorList.data == first.vectorList.data);
  }
  // The values keep their items after the tree is gone.
  Value kept;
  s.eval("a", "p", 0, 0, &kept);
  // Releasing the program frees the tree; setting the pointer to null keeps the Scene destructor
  // from releasing it again, and kept must still read the second vector's z of 6.
  s.program->release();
  s.program = nullptr;
  EXPECT_EQ(kept.vectorList[1].z, 6.0f);
}

TEST(EncodedLists, AFailedDecodingFailsAgain) {
  const float v[6] = {1, 2, 3, 4, 5, 6};
  // The stated size of 12 bytes is less than the 24 that were compressed, so decoding fails, and
  // the second evaluation must give the very same message.
  Scene s("A a { p = ListIntHex(\"" + zipc(bytesOf(v, 6), 12) + "\"); }");
  const std::string first = s.eval("a", "p");
  EXPECT_EQ(first.rfind("error: ", 0), 0u) << first;
  EXPECT_EQ(s.eval("a", "p"), first);
}

TEST(EncodedLists, DamagedDataIsAnError) {
  const float v[6] = {1, 2, 3, 4, 5, 6};
  std::string corrupt = zipc(bytesOf(v, 6));
  // The header takes 4 + 8 + 8 = 20 characters, so positions 24 and 25 lie in the base64 text;
  // each is switched between A and B so that it always changes.
  corrupt[24] = corrupt[24] == 'A' ? 'B' : 'A';  // inside the zlib stream
  corrupt[25] = corrupt[25] == 'A' ? 'B' : 'A';
  const std::vector<std::string> table = {
      "ListVectorHex(\"" + corrupt + "\")",
      "ListVectorHex(\"" + zipc(bytesOf(v, 6), 0xFFFFFFF0) + "\")",  // size reads as negative
      "ListVectorHex(\"" + zipc(bytesOf(v, 6), 0x7FFFFFF0) + "\")",  // more than the payload can give
      "ListIntHex(\"" + zipb(bytesOf(v, 6), 48) + "\")",             // more than was compressed
      "ListIntHex(\"" + zipc(bytesOf(v, 6), 12) + "\")",             // less than was compressed
      "ListIntHex(\"ZIPC00\")",                                      // shorter than a header
  };
  // Every damaged form must give an error whose message has at least two characters after the
  // 7-character "error: " prefix.
  for (const std::string& e : table) {
    const std::string r = evalExpr(e);
    EXPECT_EQ(r.rfind("error: ", 0), 0u) << e << " -> " << r;
    EXPECT_GT(r.size(), 8u) << e;
  }
}

// A failing stream makes readIntList throw with the fixed message and leave out empty; once the
// stream works, the same node reads two ints, so the failed read is not remembered.
TEST(EncodedLists, UnreadableFileIsAnError) {
  Preprocessor pp;
  CountingStream stream("00112233445566778899");
  stream.fail = true;
  auto* node = new ZUtils::ListTypeExpressionAST<int>(SourcePosition(&pp, &stream, 0), 16);
  RefArray<int> out;
  try {
    ZUtils::readIntList(*node, out);
    ADD_FAILURE() << "no error";
  } catch (const ZUtils::InvalidOpException& e) {
    EXPECT_STREQ(e.what(), "Unable to read encoded data from the scene file.");
  }
  EXPECT_EQ(out.count, 0);
  stream.fail = false;
  ZUtils::readIntList(*node, out);
  EXPECT_EQ(out.count, 2);
  node->release();
}

// The transform's 64 bytes are copied raw into a record; its plain hex and ZIPC forms must
// describe exactly as the value does, while 32 or 63 bytes give an error naming the size found.
TEST(EncodedLists, TransformHexRecord) {
  ZUtils::TraceTransform t(ZUtils::Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 2)),
                           ZUtils::TracePoint(1e9 + 0.25, -2.5, 3));
  std::string record(64, '\0');
  std::memcpy(&record[0], &t, 64);
  const std::string expected = describe(Value(t));
  EXPECT_EQ(evalExpr("TransformHex(\"" + hexBytes(record) + "\")"), expected);
  EXPECT_EQ(evalExpr("TransformHex(\"" + zipc(record) + "\")"), expected);
  EXPECT_EQ(evalExpr("TransformHex(\"" + hexBytes(record.substr(0, 32)) + "\")"),
            "error: TransformHex data holds 32 bytes; a transform needs 64.");
  EXPECT_EQ(evalExpr("TransformHex(\"" + zipb(record.substr(0, 63)) + "\")"),
            "error: TransformHex data holds 63 bytes; a transform needs 64.");
}

TEST(LongStrings, ReadFromTheFileOnce) {
  const std::string text(5000, 'q');
  Preprocessor pp;
  // Position 7 is just past the six letters of prefix and the opening quote, where the 5000
  // characters begin.
  CountingStream stream("prefix\"" + text + "\"");
  auto* node =
      ZUtils::StringExpressionAST::createDeferred(ZUtils::CharString("dir"), SourcePosition(&pp, &stream, 7), 5000);
  ZUtils::PropertyAST* p = ZUtils::PropertyAST::create(ZUtils::CharString("p"), node, ZUtils::CharString("f"), 1);

  // While reads fail, each evaluation throws and the node stays unloaded; after that, three
  // evaluations with new visitors must cost one read in all and carry the list source dir.
  stream.fail = true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    ZUtils::CalculationVisitor v;
    Value out;
    EXPECT_THROW(v.evaluate(*p, out), ZUtils::InvalidOpException);
    EXPECT_EQ(node->loaded, 0);
  }
  stream.fail = false;
  stream.reads = 0;
  for (int i = 0; i < 3; ++i) {
    ZUtils::CalculationVisitor v;
    Value out;
    v.evaluate(*p, out);
    ASSERT_EQ(out.getType(), ZUtils::VALUE_STRING);
    EXPECT_EQ(std::string(out.str.ptr()), text);
    EXPECT_STREQ(out.getListSource().ptr(), "dir");
  }
  EXPECT_EQ(stream.reads, 1);
  EXPECT_EQ(node->loaded, 1);
  p->release();
}

TEST(LongStrings, FromAParsedFile) {
  // A string read back from the file gives the text a short one gives: the
  // backslash escapes of single quotes resolved, double quotes taken as written.
  const std::string w(5000, 'w'), x(1100, 'x'), y(1022, 'y');
  const std::vector<ListCase> table = {
      {"\"" + w + "\"", w},
      {"'" + x + "'", x},
      {"'" + x + "\\'s\\\\z'", x + "'s\\z"},
      {"'" + y + "\\'\\'" + x + "'", y + "''" + x},  // escapes across the stored part's end
      {"\"" + x + "\\q\"", x + "\\q"},
      {"'short\\'s\\\\z'", "short's\\z"},
  };
  for (const ListCase& c : table) {
    // Only the last 12 characters are traced, since the expressions run to thousands of
    // characters.
    SCOPED_TRACE(c.expression.substr(c.expression.size() - 12));
    Scene s("A a { p = " + c.expression + "; q = 1; }");
    // Each string is evaluated twice, so a string read back from the file must give the same text
    // the second time.
    for (int i = 0; i < 2; ++i) {
      Value v;
      s.eval("a", "p", 0, 0, &v);
      ASSERT_EQ(v.getType(), ZUtils::VALUE_STRING);
      EXPECT_EQ(std::string(v.getString().ptr()), c.expected);
    }
    EXPECT_EQ(s.eval("a", "q"), "number 1");  // the rest of the file still parses
  }
}

}  // namespace
