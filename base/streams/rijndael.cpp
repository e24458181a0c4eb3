#include "base/streams/rijndael.h"

#include <cstring>

namespace {

// The cipher's tables, computed once from the field arithmetic of GF(2^8)
// with the polynomial x^8 + x^4 + x^3 + x + 1.
struct Tables {
  uint8_t sbox[256];
  uint8_t inv[256];
  uint32_t te[4][256];
  uint32_t td[4][256];
  uint32_t rcon[30];

  static uint8_t xtime(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }
  static uint8_t mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
      if (b & 1) r ^= a;
      a = xtime(a);
      b >>= 1;
    }
    return r;
  }
  static uint32_t ror8(uint32_t w) { return (w >> 8) | (w << 24); }

  Tables() {
    // Multiplicative inverses through powers of the generator 3.
    uint8_t pow[256], log[256];
    uint8_t x = 1;
    for (int i = 0; i < 255; i++) {
      pow[i] = x;
      log[x] = static_cast<uint8_t>(i);
      x = static_cast<uint8_t>(x ^ xtime(x));
    }
    for (int i = 0; i < 256; i++) {
      uint8_t b = i ? pow[(255 - log[i]) % 255] : 0;
      // Affine transform.
      uint8_t s = b;
      for (int k = 1; k <= 4; k++) s ^= static_cast<uint8_t>((b << k) | (b >> (8 - k)));
      s ^= 0x63;
      sbox[i] = s;
      inv[s] = static_cast<uint8_t>(i);
    }
    for (int i = 0; i < 256; i++) {
      uint8_t s = sbox[i];
      uint32_t e = (uint32_t(mul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | mul(s, 3);
      uint8_t v = inv[i];
      uint32_t d =
          (uint32_t(mul(v, 14)) << 24) | (uint32_t(mul(v, 9)) << 16) | (uint32_t(mul(v, 13)) << 8) | mul(v, 11);
      for (int t = 0; t < 4; t++) {
        te[t][i] = e;
        td[t][i] = d;
        e = ror8(e);
        d = ror8(d);
      }
    }
    uint8_t rc = 1;
    for (int i = 0; i < 30; i++) {
      rcon[i] = uint32_t(rc) << 24;
      rc = xtime(rc);
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

inline uint32_t load32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void store32(unsigned char* p, uint32_t w) {
  p[0] = static_cast<unsigned char>(w >> 24);
  p[1] = static_cast<unsigned char>(w >> 16);
  p[2] = static_cast<unsigned char>(w >> 8);
  p[3] = static_cast<unsigned char>(w);
}

// Row shifts of the published cipher for 4, 6 and 8 columns.
template <int NB>
struct Shifts {
  static constexpr int s1 = 1, s2 = NB == 8 ? 3 : 2, s3 = NB == 8 ? 4 : 3;
};

template <int NB>
void encryptWords(const Tables& T, const uint32_t (*rk)[CRijndael::MAX_BLOCK_WORDS], int rounds,
                  const unsigned char* in, unsigned char* out) {
  constexpr int s1 = Shifts<NB>::s1, s2 = Shifts<NB>::s2, s3 = Shifts<NB>::s3;
  uint32_t a[NB], t[NB];
  for (int j = 0; j < NB; j++) a[j] = load32(in + 4 * j) ^ rk[0][j];
  for (int r = 1; r < rounds; r++) {
    for (int j = 0; j < NB; j++) {
      t[j] = T.te[0][a[j] >> 24] ^ T.te[1][(a[(j + s1) % NB] >> 16) & 0xFF] ^ T.te[2][(a[(j + s2) % NB] >> 8) & 0xFF] ^
             T.te[3][a[(j + s3) % NB] & 0xFF] ^ rk[r][j];
    }
    for (int j = 0; j < NB; j++) a[j] = t[j];
  }
  for (int j = 0; j < NB; j++) {
    uint32_t w = (uint32_t(T.sbox[a[j] >> 24]) << 24) | (uint32_t(T.sbox[(a[(j + s1) % NB] >> 16) & 0xFF]) << 16) |
                 (uint32_t(T.sbox[(a[(j + s2) % NB] >> 8) & 0xFF]) << 8) | uint32_t(T.sbox[a[(j + s3) % NB] & 0xFF]);
    store32(out + 4 * j, w ^ rk[rounds][j]);
  }
}

template <int NB>
void decryptWords(const Tables& T, const uint32_t (*dk)[CRijndael::MAX_BLOCK_WORDS], int rounds,
                  const unsigned char* in, unsigned char* out) {
  constexpr int s1 = NB - Shifts<NB>::s1, s2 = NB - Shifts<NB>::s2, s3 = NB - Shifts<NB>::s3;
  uint32_t a[NB], t[NB];
  for (int j = 0; j < NB; j++) a[j] = load32(in + 4 * j) ^ dk[0][j];
  for (int r = 1; r < rounds; r++) {
    for (int j = 0; j < NB; j++) {
      t[j] = T.td[0][a[j] >> 24] ^ T.td[1][(a[(j + s1) % NB] >> 16) & 0xFF] ^ T.td[2][(a[(j + s2) % NB] >> 8) & 0xFF] ^
             T.td[3][a[(j + s3) % NB] & 0xFF] ^ dk[r][j];
    }
    for (int j = 0; j < NB; j++) a[j] = t[j];
  }
  for (int j = 0; j < NB; j++) {
    uint32_t w = (uint32_t(T.inv[a[j] >> 24]) << 24) | (uint32_t(T.inv[(a[(j + s1) % NB] >> 16) & 0xFF]) << 16) |
                 (uint32_t(T.inv[(a[(j + s2) % NB] >> 8) & 0xFF]) << 8) | uint32_t(T.inv[a[(j + s3) % NB] & 0xFF]);
    store32(out + 4 * j, w ^ dk[rounds][j]);
  }
}

}  // namespace

CRijndael::CRijndael() : keySet_(false), keyLength_(0), blockSize_(0), rounds_(0) {
  memset(encKeys_, 0, sizeof encKeys_);
  memset(decKeys_, 0, sizeof decKeys_);
  memset(chain0_, 0, sizeof chain0_);
  memset(chain_, 0, sizeof chain_);
}

CRijndael::~CRijndael() {
  // Round keys are key material: do not leave them behind in freed memory.
  volatile unsigned char* p = reinterpret_cast<volatile unsigned char*>(encKeys_);
  for (size_t i = 0; i < sizeof encKeys_; i++) p[i] = 0;
  p = reinterpret_cast<volatile unsigned char*>(decKeys_);
  for (size_t i = 0; i < sizeof decKeys_; i++) p[i] = 0;
}

void CRijndael::makeKey(const unsigned char* key, const unsigned char* chain, int keyLength, int blockSize) {
  if (!key) throw RijndaelError("No key");
  if (keyLength != 16 && keyLength != 24 && keyLength != 32) throw RijndaelError("Bad key len");
  if (blockSize != 16 && blockSize != 24 && blockSize != 32) throw RijndaelError("Bad block len");
  const Tables& T = tables();
  keyLength_ = keyLength;
  blockSize_ = blockSize;
  int nk = keyLength / 4, nb = blockSize / 4;
  rounds_ = (nk > nb ? nk : nb) + 6;
  if (chain)
    memcpy(chain0_, chain, blockSize);
  else
    memset(chain0_, 0, sizeof chain0_);
  memcpy(chain_, chain0_, blockSize);

  // Key expansion into nb * (rounds + 1) words.
  uint32_t w[MAX_BLOCK_WORDS * (MAX_ROUNDS + 1)];
  int total = nb * (rounds_ + 1);
  for (int i = 0; i < nk; i++) w[i] = load32(key + 4 * i);
  for (int i = nk; i < total; i++) {
    uint32_t t = w[i - 1];
    if (i % nk == 0) {
      t = (t << 8) | (t >> 24);
      t = (uint32_t(T.sbox[t >> 24]) << 24) | (uint32_t(T.sbox[(t >> 16) & 0xFF]) << 16) |
          (uint32_t(T.sbox[(t >> 8) & 0xFF]) << 8) | T.sbox[t & 0xFF];
      t ^= T.rcon[i / nk - 1];
    } else if (nk > 6 && i % nk == 4) {
      t = (uint32_t(T.sbox[t >> 24]) << 24) | (uint32_t(T.sbox[(t >> 16) & 0xFF]) << 16) |
          (uint32_t(T.sbox[(t >> 8) & 0xFF]) << 8) | T.sbox[t & 0xFF];
    }
    w[i] = w[i - nk] ^ t;
  }
  for (int r = 0; r <= rounds_; r++)
    for (int j = 0; j < nb; j++) encKeys_[r][j] = w[r * nb + j];

  // Decryption keys of the equivalent inverse cipher: reversed order, with
  // InvMixColumns applied to the inner rounds.
  for (int r = 0; r <= rounds_; r++) {
    for (int j = 0; j < nb; j++) {
      uint32_t k = encKeys_[rounds_ - r][j];
      if (r > 0 && r < rounds_) {
        k = T.td[0][T.sbox[k >> 24]] ^ T.td[1][T.sbox[(k >> 16) & 0xFF]] ^ T.td[2][T.sbox[(k >> 8) & 0xFF]] ^
            T.td[3][T.sbox[k & 0xFF]];
      }
      decKeys_[r][j] = k;
    }
  }
  volatile unsigned char* p = reinterpret_cast<volatile unsigned char*>(w);
  for (size_t i = 0; i < sizeof w; i++) p[i] = 0;
  keySet_ = true;
}

void CRijndael::checkKey() const {
  if (!keySet_) throw RijndaelError("Not Initialized");
}

void CRijndael::checkLength(size_t n) const {
  if (n == 0 || n % static_cast<size_t>(blockSize_) != 0)
    throw RijndaelError("The input data is not a multiple of the right size");
}

void CRijndael::encryptBlock(const unsigned char* in, unsigned char* out) const {
  checkKey();
  const Tables& T = tables();
  switch (blockSize_) {
    case 16: encryptWords<4>(T, encKeys_, rounds_, in, out); break;
    case 24: encryptWords<6>(T, encKeys_, rounds_, in, out); break;
    default: encryptWords<8>(T, encKeys_, rounds_, in, out); break;
  }
}

void CRijndael::decryptBlock(const unsigned char* in, unsigned char* out) const {
  checkKey();
  const Tables& T = tables();
  switch (blockSize_) {
    case 16: decryptWords<4>(T, decKeys_, rounds_, in, out); break;
    case 24: decryptWords<6>(T, decKeys_, rounds_, in, out); break;
    default: decryptWords<8>(T, decKeys_, rounds_, in, out); break;
  }
}

void CRijndael::xorBlock(unsigned char* block, const unsigned char* other) const {
  checkKey();
  for (int i = 0; i < blockSize_; i++) block[i] ^= other[i];
}

void CRijndael::resetChain() { memcpy(chain_, chain0_, sizeof chain_); }

void CRijndael::encrypt(const unsigned char* in, unsigned char* out, size_t n, int mode) {
  checkKey();
  checkLength(n);
  const size_t bs = static_cast<size_t>(blockSize_);
  unsigned char tmp[MAX_BLOCK_SIZE];
  for (size_t i = 0; i < n; i += bs) {
    if (mode == CBC) {
      memcpy(tmp, in + i, bs);
      xorBlock(tmp, chain_);
      encryptBlock(tmp, out + i);
      memcpy(chain_, out + i, bs);
    } else if (mode == CFB) {
      encryptBlock(chain_, tmp);
      for (size_t k = 0; k < bs; k++) out[i + k] = static_cast<unsigned char>(in[i + k] ^ tmp[k]);
      memcpy(chain_, out + i, bs);
    } else {
      encryptBlock(in + i, out + i);
    }
  }
}

void CRijndael::decrypt(const unsigned char* in, unsigned char* out, size_t n, int mode) {
  checkKey();
  checkLength(n);
  const size_t bs = static_cast<size_t>(blockSize_);
  unsigned char cipher[MAX_BLOCK_SIZE], tmp[MAX_BLOCK_SIZE];
  for (size_t i = 0; i < n; i += bs) {
    if (mode == CBC) {
      memcpy(cipher, in + i, bs);
      decryptBlock(cipher, tmp);
      xorBlock(tmp, chain_);
      memcpy(out + i, tmp, bs);
      memcpy(chain_, cipher, bs);
    } else if (mode == CFB) {
      memcpy(cipher, in + i, bs);
      encryptBlock(chain_, tmp);
      for (size_t k = 0; k < bs; k++) out[i + k] = static_cast<unsigned char>(cipher[k] ^ tmp[k]);
      memcpy(chain_, cipher, bs);
    } else {
      decryptBlock(in + i, out + i);
    }
  }
}
