#include "base/streams/rijndael.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> hex(const std::string& h) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

std::string toHex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace

// Published answers: FIPS-197 (16-byte blocks) and the Rijndael submission's
// vector set for 24- and 32-byte blocks.
TEST(CRijndael, KnownAnswers) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
       "8ea2b7ca516745bfeafc49904b496089"},
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e03707344a4093822299f31d",
       "b24d275489e82bb8f7375e0d5fcdb1f481757c538b65148a"},
      {"2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da5", "3243f6a8885a308d313198a2e03707344a4093822299f31d",
       "725ae43b5f3161de806a7c93e0bca93c967ec1ae1b71e1cf"},
      {"2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
       "3243f6a8885a308d313198a2e03707344a4093822299f31d", "0ebacf199e3315c2e34b24fcc7c46ef4388aa475d66c194c"},
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
       "7d15479076b69a46ffb3b3beae97ad8313f622f67fedb487de9f06b9ed9c8f19"},
      {"2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da5",
       "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
       "5d7101727bb25781bf6715b0e6955282b9610e23a43c2eb062699f0ebf5887b2"},
      {"2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
       "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
       "a49406115dfb30a40418aafa4869b7c6a886ff31602a7dd19c889dc64f7e4e7a"},
  };
  const int rounds[] = {10, 12, 14, 12, 12, 14, 14, 14, 14};
  int i = 0;
  for (const Case& c : cases) {
    auto key = hex(c.key), plain = hex(c.plain);
    SCOPED_TRACE(std::to_string(key.size()) + "-byte key, " + std::to_string(plain.size()) + "-byte block");
    CRijndael r;
    r.makeKey(key.data(), nullptr, static_cast<int>(key.size()), static_cast<int>(plain.size()));
    EXPECT_EQ(r.getRounds(), rounds[i++]);
    std::vector<unsigned char> out(plain.size()), back(plain.size());
    r.encryptBlock(plain.data(), out.data());
    EXPECT_EQ(toHex(out.data(), out.size()), c.cipher);
    r.decryptBlock(out.data(), back.data());
    EXPECT_EQ(back, plain);
    // In place, through the multi-block call.
    std::vector<unsigned char> buf = plain;
    r.encrypt(buf.data(), buf.data(), buf.size(), CRijndael::ECB);
    EXPECT_EQ(toHex(buf.data(), buf.size()), c.cipher);
    r.decrypt(buf.data(), buf.data(), buf.size(), 7);  // unknown modes act as codebook
    EXPECT_EQ(buf, plain);
  }
}

TEST(CRijndael, ChainingModesMatchPublishedVectorsAndRoundTrip) {
  // SP 800-38A, AES-128 CBC and CFB128, first two blocks.
  auto key = hex("2b7e151628aed2a6abf7158809cf4f3c");
  auto iv = hex("000102030405060708090a0b0c0d0e0f");
  auto plain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  struct Case {
    int mode;
    const char* cipher;
  };
  const Case cases[] = {
      {CRijndael::CBC, "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
      {CRijndael::CFB, "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CRijndael r;
    r.makeKey(key.data(), iv.data(), 16, 16);
    std::vector<unsigned char> out(plain.size());
    // One block at a time: the chain carries over between calls.
    r.encrypt(plain.data(), out.data(), 16, c.mode);
    r.encrypt(plain.data() + 16, out.data() + 16, 16, c.mode);
    EXPECT_EQ(toHex(out.data(), out.size()), c.cipher);
    r.resetChain();
    std::vector<unsigned char> back = out;
    r.decrypt(back.data(), back.data(), back.size(), c.mode);
    EXPECT_EQ(back, plain);
  }
  // Larger blocks round-trip in both chaining modes too.
  std::vector<unsigned char> key32(32), chain32(32), data(32 * 5);
  for (size_t i = 0; i < key32.size(); i++) key32[i] = static_cast<unsigned char>(i * 11);
  for (size_t i = 0; i < chain32.size(); i++) chain32[i] = static_cast<unsigned char>(200 - i);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<unsigned char>(i % 7);  // repeating blocks
  for (int mode : {CRijndael::CBC, CRijndael::CFB}) {
    CRijndael r;
    r.makeKey(key32.data(), chain32.data(), 32, 32);
    std::vector<unsigned char> enc(data.size()), dec(data.size());
    r.encrypt(data.data(), enc.data(), data.size(), mode);
    EXPECT_NE(std::vector<unsigned char>(enc.begin(), enc.begin() + 32),
              std::vector<unsigned char>(enc.begin() + 32 * 3, enc.begin() + 32 * 4));
    r.resetChain();
    r.decrypt(enc.data(), dec.data(), enc.size(), mode);
    EXPECT_EQ(dec, data) << "mode " << mode;
  }
}

TEST(CRijndael, MisuseRaisesItsTexts) {
  unsigned char key[32] = {}, block[32] = {};
  CRijndael r;
  EXPECT_EQ(errorOf([&] { r.encryptBlock(block, block); }), "Not Initialized");
  EXPECT_EQ(errorOf([&] { r.decryptBlock(block, block); }), "Not Initialized");
  EXPECT_EQ(errorOf([&] { r.encrypt(block, block, 16); }), "Not Initialized");
  EXPECT_EQ(errorOf([&] { r.xorBlock(block, block); }), "Not Initialized");
  EXPECT_EQ(errorOf([&] { r.makeKey(nullptr, nullptr, 16, 16); }), "No key");
  EXPECT_EQ(errorOf([&] { r.makeKey(key, nullptr, 20, 16); }), "Bad key len");
  EXPECT_EQ(errorOf([&] { r.makeKey(key, nullptr, 16, 8); }), "Bad block len");
  r.makeKey(key, nullptr, 16, 16);
  const char* sizeText = "The input data is not a multiple of the right size";
  EXPECT_EQ(errorOf([&] { r.encrypt(block, block, 0); }), sizeText);
  EXPECT_EQ(errorOf([&] { r.decrypt(block, block, 17); }), sizeText);
  EXPECT_EQ(errorOf([&] { r.encrypt(block, block, 32); }), "<no error>");
}
