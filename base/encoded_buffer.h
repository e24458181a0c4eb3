#pragma once
// Binary data carried as text inside scene files, decoded back into bytes.
//
// Three encodings occur: plain hexadecimal (two digits per byte, high half
// first), and two zlib-compressed forms behind a 20-character header:
//
//   offset 0   "ZIPB" or "ZIPC"
//   offset 4   U, the decoded size: 8 hex digits, least significant byte first
//   offset 12  K, the compressed size, the same way
//   offset 20  the K compressed bytes (a zlib stream) as text:
//              "ZIPB": 16-bit little-endian words, three base-41 digits each
//                      ('A'-'Z' 0-25, '0'-'9' 26-35, 'a'-'e' 36-40), least
//                      significant first; an odd last byte fills a word;
//              "ZIPC": standard base64 with '=' padding.
//
// Everything works in place on the caller's text and reports failures as an
// ErrorChain; nothing throws.

#include <cstdint>

#include "base/containers/ref_array.h"
#include "base/error_chain.h"

// True when the text holds at least four characters and starts with the magic.
bool hasZIPBMagic(const RefArray<char>& text);
bool hasZIPCMagic(const RefArray<char>& text);

// The value of the 8-digit header field starting at field.
uint32_t hexToUInt32(const char* field);

// "ZIPB"/"ZIPC" text goes to ZUtils::decodeZipBuffer. Anything else is plain
// hexadecimal: byte i is written over the text from its start; the array's
// count is left as it is (the decoded size is half the text length, an odd
// last character is ignored). Plain hexadecimal never fails.
ErrorChain decodeSceneBuffer(RefArray<char>& text);

// Decodes base64 in place; returns the decoded length, or -1 for a null text
// or a length that is not a multiple of 4. Characters outside the alphabet
// ('=' among them) decode as 0; each trailing '=' takes one byte off.
int base64Decode(char* text, int length);

// The text length of n bytes in base64: 4 * ceil(n / 3).
int base64EncodedSize(int n);

// The number of payload characters behind a 20-character header, so that a
// reader can pass over the payload; for a text with neither magic, K itself.
int64_t encodedPayloadLength(const char* header);

namespace ZUtils {

// Decodes "ZIPB"/"ZIPC" text. On success the array is replaced by a new owned
// array of exactly U bytes (the old text is released). On failure the array
// keeps its text, whose payload may already have been overwritten.
// Codes: -1 format (text shorter than a header, unknown magic, K larger than
// the payload text, undecodable payload); -2 U beyond what K compressed bytes
// can produce, above INT32_MAX, or not allocatable; -3 output room too small;
// -4 corrupt stream; -5 wrong decoded size.
ErrorChain decodeZipBuffer(RefArray<char>& text);

// Decodes length / 3 base-41 triples into 16-bit little-endian words. Errors:
// -2 when length is not a multiple of 3, -1 when 2 * (length / 3) exceeds
// capacity (bytes); both leave words untouched. words may be the text itself.
ErrorChain str2hex(const char* text, int length, unsigned short* words, int capacity);

}  // namespace ZUtils
