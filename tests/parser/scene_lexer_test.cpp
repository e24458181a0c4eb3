// Lexer: token kinds and texts, numbers, quotes and escapes, comments, long
// strings, data strings with encoded payloads, and the end of the input.

#include "parser/scene_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/exceptions.h"
#include "parser/number_text.h"
#include "parser_test_util.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

using ptest::writeGzFile;
using ztest::TempDir;
using ztest::writeFile;

namespace {

// Size of one include-record buffer; tests place tokens and payloads around it so that reading
// crosses from one block into the next.
const uint32_t kBlock = IncludeRecord::kBufferSize;

// A scene source in a temporary file, opened and ready to lex.
struct Source {
  // Writes content to main.scn in a new temporary directory, gzip-compressed when gz is set, and
  // opens it through the preprocessor. The result of the open is kept in opened.
  explicit Source(const std::string& content, bool gz = false) {
    const std::string path = dir.file("main.scn");
    if (gz)
      writeGzFile(path, content);
    else
      writeFile(path, content);
    opened = pp.open(path.c_str(), nullptr);
  }
  // Declared before pp, so it is destroyed after pp and the directory outlives the preprocessor
  // that reads from it.
  TempDir dir;
  Preprocessor pp;
  // Result of pp.open; lexAll and each test check it before lexing.
  bool opened;
};

// "kind:text" of each token up to the end of the input, '|' between them; a
// malformed-number end token is written "5!:". Stops after 50 tokens.
std::string lexAll(const std::string& content) {
  Source src(content);
  if (!src.opened) return "<not opened>";
  SceneLexer lexer(&src.pp);
  Token t;
  std::string out;
  // The 50-token cap ends the loop on input that never reaches the end. An unknown character is
  // such input: it stays current and comes back on every call.
  for (int i = 0; i < 50; ++i) {
    lexer.nextToken(t);
    // A malformed number is also an end token but not the end of input, so only isEndOfInput stops
    // the loop and lexing goes on after it.
    if (t.isEndOfInput()) break;
    if (!out.empty()) out += "|";
    // For example, "1e+ x" gives "5!:|7:x": the malformed token has empty text and the identifier
    // follows it.
    out += std::to_string(t.kind) + (t.malformedNumber ? "!" : "") + ":" + t.text();
  }
  return out;
}

// One row of the table: the source text and the lexAll string it must give.
struct LexCase {
  const char* input;
  const char* tokens;
};

class LexTable : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexTable, KindsAndTexts) { EXPECT_EQ(lexAll(GetParam().input), GetParam().tokens); }

// Rows cover identifier forms, numbers with and without exponents, signs and leading dots as
// separate tokens, the 1.# forms, quote escapes, unterminated strings, comments and every
// punctuation character. Lowercase nan lexes with the numbers' kind, while NaN and nanx lex as
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Tokens, LexTable,
    ::testing::Values(LexCase{"|group|mesh_2 @a _b", "7:|group|mesh_2|7:@a|7:_b"}, LexCase{"x.y", "7:x|6:.|7:y"},
                      LexCase{"nan NaN nanx", "0:nan|7:NaN|7:nanx"},
                      LexCase{"12 1. 1.5 1e5 1.5E-3 2e+7 007", "0:12|0:1.|0:1.5|0:1e5|0:1.5E-3|0:2e+7|0:007"},
                      LexCase{".5 -3 +2", "6:.|0:5|14:-|0:3|13:+|0:2"}, LexCase{"1e", "5!:"},
                      LexCase{"1e+ x", "5!:|7:x"}, LexCase{"1.5e-y", "5!:|7:y"},
                      LexCase{"1.#INF 1.#IND 1.#QNAN 2.#inf", "0:1.#INF|0:1.#IND|0:1.#QNAN|0:2.#inf"},
                      LexCase{"1.#x", "0:1.#|7:x"}, LexCase{"1.#I", "0:1.#I"}, LexCase{"\"a\\b\" x", "10:a\\b|7:x"},
                      LexCase{"'it\\'s'", "10:it's"}, LexCase{"'a\\\\b' 'q\"'", "10:a\\b|10:q\""},
                      LexCase{"\"\" ''", "10:|10:"}, LexCase{"\"a\nb\r\nc\"", "10:a\nb\r\nc"},
                      LexCase{"\"open", "10:open"}, LexCase{"'open\\", "10:open"},
                      LexCase{"a // comment\nb", "7:a|7:b"}, LexCase{"a // last line", "7:a"},
                      LexCase{"a //\r\n\r\n// two\n b", "7:a|7:b"}, LexCase{"/ a/b", "15:/|7:a|15:/|7:b"},
                      LexCase{"( ) * + , - . : ; = [ ] ^ { }",
                              "2:(|3:)|16:*|13:+|17:,|14:-|6:.|21::|11:;|12:=|18:[|19:]|20:^|8:{|9:}"},
                      LexCase{"\ta\t\tb\r\n", "7:a|7:b"},
                      LexCase{"Vector(1, -2.5, 3e2);", "7:Vector|2:(|0:1|17:,|14:-|0:2.5|17:,|0:3e2|3:)|11:;"}));

// Each input puts one character the lexer does not accept before an x. For 1#, the number 1 is
// read first and the # is the unknown character.
TEST(SceneLexer, UnrecognisedCharacterStaysCurrent) {
  for (const char* input : {"\f", "\xc8", "1#", "$"}) {
    Source src(std::string(input) + "x");
    ASSERT_TRUE(src.opened);
    SceneLexer lexer(&src.pp);
    Token t;
    lexer.nextToken(t);
    if (input[0] == '1') {
      EXPECT_EQ(t.kind, TOKEN_NUMBER);
      EXPECT_STREQ(t.text(), "1");
      lexer.nextToken(t);
    }
    EXPECT_EQ(t.kind, TOKEN_UNKNOWN) << input;
    EXPECT_STREQ(t.text(), "");
    // An unknown token consumes nothing: the next call returns the same kind at the same offset,
    // so a loop that only waits for the end of input would never finish.
    const uint64_t offset = t.position.offset;
    lexer.nextToken(t);
    EXPECT_EQ(t.kind, TOKEN_UNKNOWN);
    EXPECT_EQ(t.position.offset, offset);
  }
}

// After the last token, every further call returns an end token with empty text.
TEST(SceneLexer, EndRepeatsAtTheEndOfInput) {
  Source src("x ");
  ASSERT_TRUE(src.opened);
  SceneLexer lexer(&src.pp);
  Token t;
  lexer.nextToken(t);
  EXPECT_EQ(t.kind, TOKEN_IDENTIFIER);
  for (int i = 0; i < 3; ++i) {
    lexer.nextToken(t);
    EXPECT_EQ(t.kind, TOKEN_END);
    EXPECT_TRUE(t.isEndOfInput());
    EXPECT_STREQ(t.text(), "");
  }
}

// A bad exponent such as 2E- gives TOKEN_END at the number's offset, but not the end of input, and
// the next call continues with the following word.
TEST(SceneLexer, MalformedNumberIsNotTheEndOfInput) {
  Source src("2E- more");
  ASSERT_TRUE(src.opened);
  SceneLexer lexer(&src.pp);
  Token t;
  lexer.nextToken(t);
  EXPECT_EQ(t.kind, TOKEN_END);
  EXPECT_FALSE(t.isEndOfInput());
  EXPECT_EQ(t.position.offset, 0u);
  lexer.nextToken(t);
  EXPECT_EQ(t.kind, TOKEN_IDENTIFIER);
  EXPECT_STREQ(t.text(), "more");
}

TEST(SceneLexer, TokenPositions) {
  Source src("ab  \"cd\" \"\" 'e'\n12");
  ASSERT_TRUE(src.opened);
  SceneLexer lexer(&src.pp);
  Token t;
  // "ab" starts at 0. "cd" starts at 5, after two spaces and the quote at 4. The empty string
  // starts at 10, just inside its quote at 9. e starts at 13, and 12 starts at 16, after the
  // newline at 15.
  const uint64_t expected[] = {0, 5, 10, 13, 16};  // strings start inside their quotes
  for (uint64_t off : expected) {
    lexer.nextToken(t);
    EXPECT_EQ(t.position.offset, off);
    EXPECT_EQ(t.position.source, &src.pp);
    EXPECT_NE(t.position.stream, nullptr);
  }
  EXPECT_EQ(lexer.getLine(), 2);
}

// Of 2000 characters, 1023 are kept as text and dropped counts the rest: 2000 - 1023 = 977. length
// keeps the full count, so the whole string can still be read from the file.
TEST(SceneLexer, LongStringKeepsItsFirst1023Characters) {
  const std::string body(2000, 'q');
  Source src("\"" + body + "\" after");
  ASSERT_TRUE(src.opened);
  SceneLexer lexer(&src.pp);
  Token t;
  lexer.nextToken(t);
  EXPECT_EQ(t.kind, TOKEN_STRING);
  EXPECT_EQ(t.textLength(), 1023);
  EXPECT_EQ(std::string(t.text()), body.substr(0, 1023));
  EXPECT_EQ(t.dropped, 977);
  EXPECT_EQ(t.length, 2000);
  // The whole string can be read back from its position.
  std::string back(2000, '\0');
  // readSourceText is expected to return 1 here, having filled all 2000 characters from the
  // token's position.
  EXPECT_EQ(readSourceText(t.position, &back[0], 2000), 1);
  EXPECT_EQ(back, body);
  lexer.nextToken(t);
  EXPECT_STREQ(t.text(), "after");
}

// Identifiers, numbers and quoted strings are taken up to the bound and
// refused one character beyond it, whatever their form; the data string of
// a hex list is bulk data and has no such bound.
TEST(SceneLexer, TokenLengthIsBounded) {
  const int64_t n = SceneLexer::kMaxTokenLength;
  const std::string tooLong = "Token longer than " + std::to_string(n) + " characters";
  // Each form builds a token counted as k characters. The single-quote form holds k characters
  // between its quotes, with the two-character escape counted as written, so length counts source
  // characters, not decoded ones.
  struct Form {
    const char* name;
    std::string (*make)(size_t length);
    int kind;
  };
  const Form forms[] = {
      {"identifier", [](size_t k) { return "a" + std::string(k - 1, 'b'); }, TOKEN_IDENTIFIER},
      {"digits", [](size_t k) { return std::string(k, '7'); }, TOKEN_NUMBER},
      {"fraction", [](size_t k) { return "1." + std::string(k - 2, '5'); }, TOKEN_NUMBER},
      {"exponent", [](size_t k) { return "1e+" + std::string(k - 3, '2'); }, TOKEN_NUMBER},
      {"double quotes", [](size_t k) { return "\"" + std::string(k, 'x') + "\""; }, TOKEN_STRING},
      {"single quotes", [](size_t k) { return "'\\'" + std::string(k - 2, 'x') + "'"; }, TOKEN_STRING},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    {
      // Exactly kMaxTokenLength characters are accepted, and the lexer moves on to z.
      Source src(f.make(static_cast<size_t>(n)) + " z");
      ASSERT_TRUE(src.opened);
      SceneLexer lexer(&src.pp);
      Token t;
      lexer.nextToken(t);
      EXPECT_EQ(t.kind, f.kind);
      EXPECT_EQ(t.length, n);
      lexer.nextToken(t);
      EXPECT_STREQ(t.text(), "z");
    }
    // One character more must throw instead of returning a token.
    Source src(f.make(static_cast<size_t>(n) + 1) + " z");
    ASSERT_TRUE(src.opened);
    SceneLexer lexer(&src.pp);
    Token t;
    try {
      lexer.nextToken(t);
      ADD_FAILURE() << "taken, length " << t.length;
    } catch (const ZUtils::InvalidSyntaxException& e) {
      EXPECT_EQ(e.what(), tooLong);
    }
  }
  // kMaxTokenLength + 10 digits read by readEncodedString are taken whole, past the bound that
  // applies to other tokens.
  Source src("\"" + std::string(static_cast<size_t>(n) + 10, '0') + "\")");
  ASSERT_TRUE(src.opened);
  SceneLexer lexer(&src.pp);
  Token t;
  lexer.readEncodedString(t);
  EXPECT_EQ(t.kind, TOKEN_STRING);
  EXPECT_EQ(t.length, n + 10);
}

// The second token is shorter than the first, so its text must not show what is left of alpha.
TEST(SceneLexer, TextCopyIsRemadeAfterReset) {
  Source src("alpha be");
  ASSERT_TRUE(src.opened);
  SceneLexer lexer(&src.pp);
  Token t;
  lexer.nextToken(t);
  EXPECT_STREQ(t.text(), "alpha");
  lexer.nextToken(t);
  EXPECT_STREQ(t.text(), "be");
}

TEST(SceneLexer, TokenStraddlingABlock) {
  for (bool gz : {false, true}) {
    // kBlock - 3 spaces put abcdef at offset kBlock - 3, so abc ends one block and def starts the
    // next. The gzip pass checks the same split through decompression.
    Source src(std::string(kBlock - 3, ' ') + "abcdef 7.25", gz);
    ASSERT_TRUE(src.opened);
    SceneLexer lexer(&src.pp);
    Token t;
    lexer.nextToken(t);
    EXPECT_STREQ(t.text(), "abcdef");
    EXPECT_EQ(t.position.offset, kBlock - 3);
    lexer.nextToken(t);
    EXPECT_STREQ(t.text(), "7.25");
    lexer.nextToken(t);
    EXPECT_TRUE(t.isEndOfInput());
  }
}

// A data string: the header with decoded size u and compressed size k, then
// the payload characters.
std::string encoded(const char* magic, uint32_t u, uint32_t k, const std::string& payload) {
  // Each header field is v as four bytes, low byte first, each written as two uppercase hex
  // digits: 40 gives 28000000.
  auto field = [](uint32_t v) {
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (int b = 0; b < 4; ++b) {
      const uint32_t byte = (v >> (8 * b)) & 0xFF;
      s += hex[byte >> 4];
      s += hex[byte & 15];
    }
    return s;
  };
  // The header is the 4-character magic plus two 8-digit fields, 20 characters in all.
  return std::string(magic) + field(u) + field(k) + payload;
}

struct EncodedCase {
  std::string data;  // between the quotes
  int64_t length;    // expected token length
  std::string text;  // expected stored text
};

TEST(SceneLexer, EncodedStrings) {
  // Token length is the 20 header characters plus the payload, 20 + 15 = 35 in the first row,
  // while the stored text keeps only the header. The rows from abc on have no magic, a lowercase
  // magic, or a header cut short, and are kept whole as plain strings.
  const std::vector<EncodedCase> cases = {
      {encoded("ZIPB", 40, 10, std::string(15, 'A')), 35, encoded("ZIPB", 40, 10, "")},
      {encoded("ZIPB", 40, 11, std::string(18, 'B')), 38, encoded("ZIPB", 40, 11, "")},
      {encoded("ZIPC", 40, 10, std::string(16, 'C')), 36, encoded("ZIPC", 40, 10, "")},
      {encoded("ZIPC", 0, 0, ""), 20, encoded("ZIPC", 0, 0, "")},
      {"abc", 3, "abc"},
      {"ZIP", 3, "ZIP"},
      {"zipb0A000000", 12, "zipb0A000000"},
      {"ZIPB0A00", 8, "ZIPB0A00"},
      {"", 0, ""},
  };
  for (const EncodedCase& c : cases) {
    Source src("  \"" + c.data + "\" ) next");
    ASSERT_TRUE(src.opened);
    SceneLexer lexer(&src.pp);
    Token t;
    lexer.readEncodedString(t);
    EXPECT_EQ(t.kind, TOKEN_STRING) << c.data;
    EXPECT_EQ(t.length, c.length) << c.data;
    EXPECT_EQ(std::string(t.text()), c.text);
    // Two spaces and the opening quote put the string's start at offset 3, inside the quote.
    EXPECT_EQ(t.position.offset, 3u);
    // The closing quote was consumed as well, so the next token is the parenthesis.
    lexer.nextToken(t);
    EXPECT_EQ(t.kind, TOKEN_RPAREN) << c.data;
    lexer.nextToken(t);
    EXPECT_STREQ(t.text(), "next");
  }
}

TEST(SceneLexer, EncodedStringNeedsADoubleQuote) {
  // Each pair is an input that does not start with a double quote, and the first token it must
  // still give afterwards.
  const char* const inputs[][2] = {{"5)", "5"}, {"'0a')", "0a"}, {")", ")"}};
  for (const auto& in : inputs) {
    const char* input = in[0];
    Source src(input);
    ASSERT_TRUE(src.opened);
    SceneLexer lexer(&src.pp);
    Token t;
    lexer.readEncodedString(t);
    EXPECT_EQ(t.kind, TOKEN_UNKNOWN);
    EXPECT_EQ(t.length, 0);
    lexer.nextToken(t);
    EXPECT_STREQ(t.text(), in[1]);  // nothing was consumed
  }
}

TEST(SceneLexer, EncodedPayloadLongerThanTheFileIsRejected) {
  // The second row promises 100 bytes after only 30 payload characters. The third is a ZIPC header
  // promising 10 bytes, with the file ending right after the header. Each row runs on both plain
  // and gzip files.
  const std::vector<std::string> inputs = {
      "\"" + encoded("ZIPB", 1, 0xFFFFFFFFu, "AAA") + "\"",  // would wrap a 32-bit count
      "\"" + encoded("ZIPB", 1, 100, std::string(30, 'A')) + "\"",
      "\"" + encoded("ZIPC", 1, 10, ""),
  };
  for (bool gz : {false, true}) {
    for (const std::string& input : inputs) {
      Source src(input, gz);
      ASSERT_TRUE(src.opened);
      SceneLexer lexer(&src.pp);
      Token t;
      try {
        lexer.readEncodedString(t);
        ADD_FAILURE() << "no error for " << input;
      } catch (const ZUtils::InvalidSyntaxException& e) {
        EXPECT_STREQ(e.what(), "Encoded data string is longer than the rest of the file");
      }
    }
  }
}

TEST(SceneLexer, EncodedPayloadMustEndAtTheQuote) {
  // The header's count of 2 puts the payload's end somewhere other than the closing quote after
  // AA. The trailing x y z keep enough characters in the file that the error concerns the end
  // position.
  Source src("\"" + encoded("ZIPB", 1, 2, "AA") + "\" x y z");
  ASSERT_TRUE(src.opened);
  SceneLexer lexer(&src.pp);
  Token t;
  try {
    lexer.readEncodedString(t);
    ADD_FAILURE() << "no error";
  } catch (const ZUtils::InvalidSyntaxException& e) {
    EXPECT_STREQ(e.what(), "Encoded data string does not end where its header says");
  }
}

TEST(SceneLexer, EncodedPayloadAcrossBlocks) {
  // Payloads that end inside the next block, exactly at its start, and
  // beyond it; in plain and compressed files.
  const uint32_t k = 2 * 1000 * 1000;  // 3,000,000 characters of ZIPB payload
  const std::string payload(3000000, 'Z');
  for (bool gz : {false, true}) {
    // The data runs from lead + 1 for 3,000,020 characters, so the closing quote sits at lead +
    // 3,000,021. With kBlock - 3000021 the quote is the first character of a block, and with
    // kBlock - 3000022 it is the last character of the block before. The other two leads put the
    // block start inside the payload.
    for (int64_t lead :
         {int64_t(kBlock) - 1000000, int64_t(kBlock) - 3000022, int64_t(kBlock) - 3000021, int64_t(kBlock) - 2000000}) {
      const std::string data = encoded("ZIPB", 7, k, payload);
      Source src(std::string(static_cast<size_t>(lead), ' ') + "\"" + data + "\"\nnext", gz);
      ASSERT_TRUE(src.opened);
      SceneLexer lexer(&src.pp);
      Token t;
      lexer.readEncodedString(t);
      // 3,000,020 is the 20-character header plus the 3,000,000-character payload.
      EXPECT_EQ(t.length, 3000020);
      EXPECT_EQ(t.position.offset, static_cast<uint64_t>(lead) + 1);
      // The literal node reads the whole string back from the file.
      std::string back(static_cast<size_t>(t.length), '\0');
      EXPECT_EQ(readSourceText(t.position, &back[0], static_cast<int>(t.length)), 1);
      EXPECT_TRUE(back == data);
      lexer.nextToken(t);
      EXPECT_STREQ(t.text(), "next") << "gz " << gz << " lead " << lead;
      EXPECT_EQ(lexer.getLine(), 2);
    }
  }
}

struct NumberCase {
  const char* text;
  double value;
};

// numberFromText stops at the first character it does not take, so 5x gives 5 and the empty text
// gives 0. nan and the IND and QNAN forms give 0, and both INF spellings give the same large
// finite value.
TEST(NumberText, ConvertsAsTheLoopGives) {
  const NumberCase cases[] = {
      {"0.3", 0x1.3333333333334p-2},  // 3 * 0.1, not the nearest double to 0.3
      {"3.14159", 0x1.921f9f01b866fp+1},
      {"12.5", 12.5},
      {"1.25", 1.25},
      {"nan", 0.0},
      {"1e2", 100.0},
      {"1e-3", 0x1.0624dd2f1a9fcp-10},
      {"2.5E-1", 0.25},
      {"1.5e+2", 150.0},
      {"007", 7.0},
      {"1.", 1.0},
      {"1.#INF", 999999984306749440.0},
      {"1.#inf", 999999984306749440.0},
      {"1.#IND", 0.0},
      {"1.#QNAN", 0.0},
      {"1.#", 1.0},
      {"5x", 5.0},
      {"", 0.0},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(ZUtils::numberFromText(c.text), c.value) << c.text;
}

}  // namespace
