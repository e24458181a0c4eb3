#pragma once
// The image readers' error convention: every load and information function
// returns an ErrorChain, empty on success, else one record whose code is an
// ImgErrorCode with its fixed text.

#include <cstdint>

#include "base/error_chain.h"

namespace ZUtils {

enum ImgErrorCode {
  kImgNoError = 0,
  kImgCannotOpen = 1,
  kImgReadError = 2,
  kImgFormatError = 3,
  kImgNoMemory = 4,
  kImgNotSupported = 5,
  kImgInternalError = 6,
  kImgWriteError = 7,
};

}  // namespace ZUtils

// A size in a refusal's text: whole mebibytes, rounded up, so that a size
// just past a budget never reads as the budget itself.
inline uint64_t mebibytesRoundedUp(uint64_t bytes) { return (bytes + (uint64_t(1) << 20) - 1) >> 20; }

// The fixed text of a code; "unknown error" outside 0 to 7.
const char* imgErrorText(int code);

// Code 0 gives the empty chain; any other code one record with no function
// name, the code and its text (codes without a text keep "unknown error").
ErrorChain makeImgError(int code);

// One record with the function name, the code and the formatted message (at
// most 511 characters, stored as formatted); a null format leaves it empty.
ErrorChain makeImgErrorFormat(const char* function, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// One record with no function name, the code and its text, then ": " and
// the formatted reason (what is wrong with the file, or which budget it
// passes), the whole at most 511 characters.
ErrorChain makeImgErrorReason(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The result with the file named in its record, for readers whose records
// say what is wrong without naming it: the code's text, ": ", the path in
// quotes, then ": " and the reason where there is one. Records whose
// message is a sentence of its own (naming the file already) stay as they
// are; so does the empty chain.
ErrorChain withFileNamed(const char* path, const ErrorChain& result);

// What a system error code of the file layer means, in words: the readers
// that are told only the code (the OpenEXR streams) say it with them.
const char* systemErrorWords(uint32_t code);

// Why path names something no reader can read as a file ("it is a folder,
// not a file", "it is not a regular file"), or null where it is a regular
// file or cannot be looked at (its open then says why); *err (may be null)
// gets the errno value a refusal sets, EISDIR for a folder, EINVAL for the
// rest. A folder opens for reading on this system, and a FIFO's open waits
// for a writer: both are refused before they are opened.
const char* notAFileReason(const char* path, int* err = nullptr);

// The result of a reader whose file cannot be opened: code 1 with
// "Failed to open file: <errno> (<system error>)", then ": cannot open" and
// the path in quotes, ": " and why: the reason given, else errno's text.
// Call it straight after the failed open, before anything else can change
// errno.
ErrorChain makeOpenError(const char* path, const char* reason = nullptr);
