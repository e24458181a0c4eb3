#include "base/encoded_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/base/test_encoder.h"

namespace {

// An owned copy of text in a RefArray, as the scene reader hands it over.
RefArray<char> owned(const std::string& s) {
  RefArray<char> a;
  a.allocate(int(s.size()));
  if (!s.empty()) std::memcpy(a.data, s.data(), s.size());
  return a;
}

std::vector<unsigned char> bytesOf(const RefArray<char>& a) {
  return std::vector<unsigned char>(a.data, a.data + a.count);
}

struct Failure {
  int code;
  std::string message;
};

Failure decodeFailure(const std::string& text) {
  RefArray<char> a = owned(text);
  const char* before = a.data;
  ErrorChain e = ZUtils::decodeZipBuffer(a);
  EXPECT_EQ(a.data, before) << "a failed decode must keep the caller's text";
  EXPECT_EQ(a.count, int(text.size()));
  if (e.isEmpty()) return {0, ""};
  EXPECT_STREQ(e.head()->function, "ZUtils::decodeZipBuffer");
  return {e.getCode(), e.head()->message};
}

std::vector<unsigned char> randomBytes(std::mt19937& rng, size_t n, bool compressible) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = compressible ? (unsigned char)("abcab\0\1"[rng() % 7]) : (unsigned char)rng();
  return v;
}

}  // namespace

TEST(HexText, PlainPairsAreOredWhileHeaderPairsAreAdded) {
  RefArray<char> a = owned("0A3b7");
  ErrorChain e = decodeSceneBuffer(a);
  EXPECT_TRUE(e.isEmpty());
  EXPECT_EQ(a.count, 5) << "the count is left to the caller";
  EXPECT_EQ((unsigned char)a[0], 0x0A);
  EXPECT_EQ((unsigned char)a[1], 0x3B);  // 'b' counts 43: 0x30 | 0x2B
  EXPECT_EQ(a[4], '7') << "an odd last character is not touched";

  EXPECT_EQ(hexToUInt32("3b000000"), 0x5Bu);  // 0x30 + 0x2B
  EXPECT_EQ(hexToUInt32("10000000"), 16u);
  EXPECT_EQ(hexToUInt32("00010000"), 256u);
  EXPECT_EQ(hexToUInt32("78563412"), 0x12345678u);
  EXPECT_EQ(hexToUInt32("FFFFFFFF"), 0xFFFFFFFFu);
}

TEST(HexText, ShortTextsAreNotTakenForHeaders) {
  RefArray<char> a = owned("ZIP");
  EXPECT_FALSE(hasZIPBMagic(a));
  EXPECT_TRUE(decodeSceneBuffer(a).isEmpty());
  RefArray<char> empty;
  EXPECT_FALSE(hasZIPCMagic(empty));
  EXPECT_TRUE(decodeSceneBuffer(empty).isEmpty());
  // Magic and less than a header: rejected, not read past its end.
  RefArray<char> b = owned("ZIPC10000000");
  EXPECT_TRUE(hasZIPCMagic(b));
  ErrorChain e = decodeSceneBuffer(b);
  EXPECT_EQ(e.getCode(), -1);
  EXPECT_STREQ(e.head()->message, "Unsupported buffer format");
}

TEST(Base41, TriplesAndErrors) {
  struct Case {
    const char* text;
    unsigned short word;
  } cases[] = {{"BAA", 1},  {"ABA", 41}, {"AAB", 1681}, {"eee", 3384},  // 68920 kept to 16 bits
               {"0AA", 26}, {"9AA", 35}, {"fAA", 41},   {"zAA", 61},    // past 'e' keeps counting
               {"!AA", 0},  {"=B-", 41}};
  for (const Case& c : cases) {
    unsigned short w = 0xFFFF;
    ErrorChain e = ZUtils::str2hex(c.text, 3, &w, 2);
    EXPECT_TRUE(e.isEmpty()) << c.text;
    EXPECT_EQ(w, c.word) << c.text;
  }

  unsigned short out[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
  ErrorChain len = ZUtils::str2hex("BAAB", 4, out, 8);
  EXPECT_EQ(len.getCode(), -2);
  EXPECT_STREQ(len.head()->message, "String length must be a multiple of 3");
  ErrorChain small = ZUtils::str2hex("BAABAA", 6, out, 3);
  EXPECT_EQ(small.getCode(), -1);
  EXPECT_STREQ(small.head()->message, "Buffer too small");
  EXPECT_EQ(out[0], 0xAAAA) << "errors leave the output untouched";

  // In place, over the text it reads.
  char text[] = "BAAABAAAB";
  ErrorChain e = ZUtils::str2hex(text, 9, reinterpret_cast<unsigned short*>(text), 9);
  EXPECT_TRUE(e.isEmpty());
  const unsigned char expect[] = {1, 0, 41, 0, 1681 & 0xFF, 1681 >> 8};
  EXPECT_EQ(std::memcmp(text, expect, 6), 0);
}

TEST(Base64, DecodesInPlace) {
  struct Case {
    const char* text;
    int result;
    const char* bytes;
  } cases[] = {{"TWFu", 3, "Man"},        {"TQ==", 1, "M"}, {"TWE=", 2, "Ma"},      {"", 0, ""},
               {"TWFuTWFu", 6, "ManMan"}, {"====", 0, ""},  {"TWFuT", -1, nullptr}, {"TWF", -1, nullptr}};
  for (const Case& c : cases) {
    std::string s = c.text;
    const int n = base64Decode(&s[0], int(s.size()));
    EXPECT_EQ(n, c.result) << c.text;
    if (c.bytes) {
      EXPECT_EQ(s.substr(0, n), c.bytes) << c.text;
    }
  }
  EXPECT_EQ(base64Decode(nullptr, 4), -1);

  EXPECT_EQ(base64EncodedSize(0), 0);
  EXPECT_EQ(base64EncodedSize(1), 4);
  EXPECT_EQ(base64EncodedSize(3), 4);
  EXPECT_EQ(base64EncodedSize(4), 8);
}

TEST(DecodeZipBuffer, PinnedTextsFromAnIndependentEncoder) {
  // Made with Python's zlib.compress and base64 (and a base-41 writer for ZIPB).
  struct Case {
    const char* text;
    std::string expect;
  } cases[] = {
      {"ZIPC540000002C000000eJyLSizKC05OzUtVSM1Lzk9JTVHIySwusVIwMDQyNjE1M7ewJJ0FAPAKFQA=",
       "ZarnScene encoded list: 012345678901234567890123456789012345678901234567890123456789"},
      // Three float vectors (1,2,3), (4,5,6), (-0.5,0.25,1e9); K = 35 is odd.
      {"ZIPC2400000023000000eNpjYGiwZ2BgcAAiIG4A4gVAfACIGfYD+XYa2Xl+AGi7Buw=", ""},
      {"ZIPB2400000023000000EL781OT90c1O1ERMHFZ5QFR844JBDARaD4YA9ESXC72KTP8PBBB5FA", ""},
  };
  const float vectors[9] = {1, 2, 3, 4, 5, 6, -0.5f, 0.25f, 1e9f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RefArray<char> a = owned(c.text);
    ErrorChain e = decodeSceneBuffer(a);
    ASSERT_TRUE(e.isEmpty()) << e.head()->message;
    if (!c.expect.empty()) {
      EXPECT_EQ(std::string(a.data, a.count), c.expect);
    } else {
      ASSERT_EQ(a.count, 36);
      float got[9];
      std::memcpy(got, a.data, 36);
      for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], vectors[i]) << i;
    }
  }
}

TEST(DecodeZipBuffer, RandomRoundTrips) {
  std::mt19937 rng(2024);
  const size_t sizes[] = {0, 1, 2, 3, 5, 17, 100, 1001, 65536 + 7};
  int oddK = 0, evenK = 0;
  for (bool zipc : {false, true}) {
    for (size_t n : sizes) {
      for (bool compressible : {false, true}) {
        SCOPED_TRACE(testing::Message() << (zipc ? "ZIPC " : "ZIPB ") << n << (compressible ? " text" : " noise"));
        const std::vector<unsigned char> data = randomBytes(rng, n, compressible);
        const std::string text = enctest::encode(data, zipc);
        RefArray<char> a = owned(text);
        (hexToUInt32(text.c_str() + 12) % 2 ? oddK : evenK)++;
        ErrorChain e = ZUtils::decodeZipBuffer(a);
        ASSERT_TRUE(e.isEmpty()) << e.head()->message;
        EXPECT_EQ(bytesOf(a), data);
        EXPECT_EQ(a.counter->refCount, 1);
        // The reader's skip length covers exactly the payload.
        EXPECT_EQ(encodedPayloadLength(text.c_str()), int64_t(text.size()) - 20);
      }
    }
  }
  EXPECT_GT(oddK, 2);
  EXPECT_GT(evenK, 2);
}

TEST(DecodeZipBuffer, SizeBoundAcceptsTheMostCompressedStreams) {
  // Zeros at level 9 come close to deflate's limit of 1032 bytes per byte.
  const std::vector<unsigned char> zeros(4u << 20, 0);
  for (bool zipc : {false, true}) {
    const std::string text = enctest::encode(zeros, zipc, -1, 9);
    RefArray<char> a = owned(text);
    ErrorChain e = ZUtils::decodeZipBuffer(a);
    ASSERT_TRUE(e.isEmpty()) << e.head()->message;
    EXPECT_EQ(bytesOf(a), zeros);
  }
}

TEST(DecodeZipBuffer, WrappedTextBecomesAnOwnedResult) {
  const std::vector<unsigned char> data = {1, 2, 3, 4, 5, 6, 7};
  std::string text = enctest::encode(data, true);
  RefArray<char> view(&text[0], int(text.size()));
  ErrorChain e = ZUtils::decodeZipBuffer(view);
  ASSERT_TRUE(e.isEmpty());
  EXPECT_NE(view.counter, nullptr);
  EXPECT_EQ(bytesOf(view), data);
  EXPECT_EQ(text.substr(0, 4), "ZIPC") << "the caller's memory still holds its header";
}

TEST(DecodeZipBuffer, ErrorsInOrderWithTheirTexts) {
  std::vector<unsigned char> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = (unsigned char)(i * 7 % 13);
  const uint32_t U = uint32_t(data.size());
  const std::string good = enctest::encode(data, true);
  const uint32_t K = hexToUInt32(good.c_str() + 12);

  std::string corrupt = good;
  corrupt[20 + 8] = corrupt[20 + 8] == 'A' ? 'B' : 'A';  // inside the deflate data

  struct Case {
    const char* name;
    std::string text;
    int code;
    std::string message;
  } cases[] = {
      {"short header", "ZIPC1000000010000", -1, "Unsupported buffer format"},
      {"unknown magic", "ZIPX" + good.substr(4), -1, "Unsupported buffer format"},
      {"ZIPB payload of 4 characters", "ZIPB" + enctest::field(2) + enctest::field(1) + "ABCD", -1,
       "Buffer decoding error"},
      {"ZIPC payload not a multiple of 4", good.substr(0, good.size() - 1), -1, "Buffer decoding error"},
      // K > A wins over the undecodable payload behind it.
      {"K larger than the payload", "ZIPB" + enctest::field(2) + enctest::field(5) + "ABCD", -1,
       "Specified coded length is larger than given string buffer"},
      {"U one short", enctest::encode(data, true, U - 1), -3, "Zlib error: not enough room in output buffer"},
      {"U one over", enctest::encode(data, true, U + 1), -5,
       "Incorrect number of bytes uncompressed (300, expected 301)"},
      {"U one over, ZIPB", enctest::encode(data, false, U + 1), -5,
       "Incorrect number of bytes uncompressed (300, expected 301)"},
      {"corrupt payload", corrupt, -4, "Zlib error: data is corrupted"},
      {"U beyond what K bytes inflate to", enctest::encode(data, true, int64_t(K) * 1032 + 65), -2,
       "Zlib error: not enough memory to uncompress buffer"},
      {"U above INT32_MAX", enctest::encode(data, true, 0x80000000LL), -2,
       "Zlib error: not enough memory to uncompress buffer"},
      {"U of 4 GiB - 1", enctest::encode(data, true, 0xFFFFFFFFLL), -2,
       "Zlib error: not enough memory to uncompress buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Failure f = decodeFailure(c.text);
    EXPECT_EQ(f.code, c.code);
    EXPECT_EQ(f.message, c.message);
  }
}

TEST(DecodeZipBuffer, ZeroDecodedSize) {
  const std::string text = enctest::encode({}, true);
  RefArray<char> a = owned(text);
  ErrorChain e = ZUtils::decodeZipBuffer(a);
  ASSERT_TRUE(e.isEmpty());
  EXPECT_EQ(a.count, 0);
  EXPECT_NE(a.counter, nullptr);
}

TEST(EncodedPayloadLength, FromTheHeaderAlone) {
  EXPECT_EQ(encodedPayloadLength("ZIPB0000000005000000"), 9);  // 3 words
  EXPECT_EQ(encodedPayloadLength("ZIPB0000000006000000"), 9);
  EXPECT_EQ(encodedPayloadLength("ZIPC0000000005000000"), 8);
  EXPECT_EQ(encodedPayloadLength("ZIPC0000000006000000"), 8);
  EXPECT_EQ(encodedPayloadLength("ZIPX0000000005000000"), 5);
  EXPECT_EQ(encodedPayloadLength("ZIPB00000000FFFFFFFF"), int64_t(0x80000000LL) * 3);
}
