#include "images/image_errors.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "base/char_string.h"
#include "base/system_error.h"
#include "platform/file.h"

const char* imgErrorText(int code) {
  switch (code) {
    case ZUtils::kImgNoError: return "no error";
    case ZUtils::kImgCannotOpen: return "cannot open file";
    case ZUtils::kImgReadError: return "error reading file";
    case ZUtils::kImgFormatError: return "error in file format";
    case ZUtils::kImgNoMemory: return "cannot allocate memory";
    case ZUtils::kImgNotSupported: return "format is not supported";
    case ZUtils::kImgInternalError: return "internal error";
    case ZUtils::kImgWriteError: return "error writing file";
    default: return "unknown error";
  }
}

ErrorChain makeImgError(int code) {
  if (code == ZUtils::kImgNoError) return ErrorChain();
  // The text goes in as an argument: it is never read as a format.
  return ErrorChain(nullptr, code, "%s", imgErrorText(code));
}

ErrorChain makeImgErrorFormat(const char* function, int code, const char* format, ...) {
  char message[ErrorRecord::kMessageSize];
  message[0] = 0;
  if (format) {
    va_list args;
    va_start(args, format);
    safeVsnprintf(message, sizeof message, format, args);
    va_end(args);
  }
  return ErrorChain(function, code, "%s", message);
}

ErrorChain makeImgErrorReason(int code, const char* format, ...) {
  char reason[ErrorRecord::kMessageSize];
  va_list args;
  va_start(args, format);
  safeVsnprintf(reason, sizeof reason, format, args);
  va_end(args);
  return makeImgErrorFormat(nullptr, code, "%s: %s", imgErrorText(code), reason);
}

ErrorChain withFileNamed(const char* path, const ErrorChain& result) {
  const ErrorRecord* r = result.head();
  if (!r) return result;
  const std::string fixed = imgErrorText(r->code);
  const std::string message = r->message;
  const std::string named = fixed + ": \"" + (path ? path : "") + "\"";
  if (message.empty() || message == fixed) return makeImgErrorFormat(r->function, r->code, "%s", named.c_str());
  if (message.compare(0, fixed.size() + 2, fixed + ": ") == 0)
    return makeImgErrorFormat(r->function, r->code, "%s: %s", named.c_str(), message.c_str() + fixed.size() + 2);
  return result;
}

const char* systemErrorWords(uint32_t code) {
  switch (code) {
    case zplat::ERROR_FILE_NOT_FOUND: return "no such file";
    case zplat::ERROR_PATH_NOT_FOUND: return "no such file or folder on its path";
    case zplat::ERROR_TOO_MANY_OPEN_FILES: return "too many open files";
    case zplat::ERROR_ACCESS_DENIED: return "access denied";
    case zplat::ERROR_FILENAME_EXCED_RANGE: return "the name is too long";
    case zplat::ERROR_DIRECTORY: return "it is a folder";
    default: return "the system's error code";
  }
}

const char* notAFileReason(const char* path, int* err) {
  // Told by what stands there, without opening it: the open that follows
  // says why a file that is there does not open, and a folder the user
  // may not read is still a folder.
  int statError = 0;
  const zplat::ReadProbe kind = path ? zplat::probePath(path, &statError) : zplat::ReadProbe::kFailed;
  if (kind == zplat::ReadProbe::kFile || kind == zplat::ReadProbe::kFailed) return nullptr;
  const bool folder = kind == zplat::ReadProbe::kFolder;
  if (err) *err = folder ? EISDIR : EINVAL;
  return folder ? "it is a folder, not a file" : "it is not a regular file";
}

ErrorChain makeOpenError(const char* path, const char* reason) {
  const int err = errno;
  const uint32_t systemError = zplat::getLastError();
  // The numbers alone say nothing to the one who reads them.
  const std::string words = err ? ZUtils::systemErrorText(err) : "the system gave no reason";
  // A folder or a FIFO gives whatever the open made of it (access denied,
  // or no signature where it opened and read nothing): what it is says why.
  const char* kind = notAFileReason(path);
  const char* why = kind ? kind : reason ? reason : words.c_str();
  return makeImgErrorFormat("makeOpenError", ZUtils::kImgCannotOpen,
                            "Failed to open file: %i (%i): cannot open \"%s\": %s", err, static_cast<int>(systemError),
                            path ? path : "", why);
}
