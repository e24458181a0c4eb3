#pragma once
// What the stream tests share beyond tests/common: the test key.

namespace streamtest {

// A key for tests only; the product holds no key.
inline const unsigned char kTestKey[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                           0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

}  // namespace streamtest
