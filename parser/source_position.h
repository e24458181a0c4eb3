#pragma once
// The place of a character in the scene source: the preprocessor that
// delivered it, the byte stream of the file it came from and its byte offset
// in that file's content (after any decompression). Tokens and the syntax
// nodes that keep long text in the file hold one, so that the text can be
// read back later (readSourceText).

#include <cstdint>

class Preprocessor;
class PStream;

struct SourcePosition {
  SourcePosition() : source(nullptr), stream(nullptr), offset(0) {}
  SourcePosition(Preprocessor* s, PStream* st, uint64_t off) : source(s), stream(st), offset(off) {}

  Preprocessor* source;  // null when no file was open
  PStream* stream;       // null when no file was open
  uint64_t offset;
};

// Reads n bytes of the scene source at the position into buffer, under the
// preprocessor's lock, and leaves the stream where it was. Returns 1 when all
// n bytes were read, else 0 (a position without a preprocessor reads nothing).
int readSourceText(const SourcePosition& position, char* buffer, int n);
