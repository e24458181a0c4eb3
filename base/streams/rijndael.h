#pragma once
// The Rijndael block cipher as published: keys and blocks of 16, 24 or 32
// bytes (AES is the 16-byte-block subset), with electronic-codebook,
// cipher-block-chaining and cipher-feedback modes over whole blocks.
//
// Misuse (no key, bad lengths, a length that is not a whole number of blocks)
// throws RijndaelError, a std::runtime_error carrying a fixed text.

#include <cstddef>
#include <cstdint>
#include <stdexcept>

class RijndaelError : public std::runtime_error {
 public:
  explicit RijndaelError(const char* what) : std::runtime_error(what) {}
};

class CRijndael {
 public:
  enum { ECB = 0, CBC = 1, CFB = 2 };
  enum { MAX_ROUNDS = 14, MAX_BLOCK_WORDS = 8, MAX_BLOCK_SIZE = 32 };

  CRijndael();
  virtual ~CRijndael();
  CRijndael(const CRijndael&) = delete;
  CRijndael& operator=(const CRijndael&) = delete;

  // Builds the round keys. key holds keyLength bytes, chain (may be null for
  // zeros) blockSize bytes; both lengths must be 16, 24 or 32.
  // Throws "No key", "Bad key len" or "Bad block len".
  void makeKey(const unsigned char* key, const unsigned char* chain, int keyLength = 16, int blockSize = 16);

  // One block; in and out may be the same. Throws "Not Initialized" without a key.
  void encryptBlock(const unsigned char* in, unsigned char* out) const;
  void decryptBlock(const unsigned char* in, unsigned char* out) const;

  // n bytes, a nonzero multiple of the block size, in mode ECB, CBC or CFB
  // (any other value: ECB). in and out may be the same. The chaining modes
  // carry the chain block from call to call; resetChain restores it.
  void encrypt(const unsigned char* in, unsigned char* out, size_t n, int mode = ECB);
  void decrypt(const unsigned char* in, unsigned char* out, size_t n, int mode = ECB);

  // XORs one block of other into block.
  void xorBlock(unsigned char* block, const unsigned char* other) const;

  // Back to the chain block given to makeKey.
  void resetChain();

  int getKeyLength() const { return keyLength_; }
  int getBlockSize() const { return blockSize_; }
  int getRounds() const { return rounds_; }

 private:
  void checkKey() const;
  void checkLength(size_t n) const;

  bool keySet_;
  uint32_t encKeys_[MAX_ROUNDS + 1][MAX_BLOCK_WORDS];
  uint32_t decKeys_[MAX_ROUNDS + 1][MAX_BLOCK_WORDS];
  int keyLength_;
  int blockSize_;
  int rounds_;
  unsigned char chain0_[MAX_BLOCK_SIZE];
  unsigned char chain_[MAX_BLOCK_SIZE];
};
