#include "base/path_utils.h"

#include <cerrno>
#include <cstring>

#include "base/system_error.h"
#include "platform/file.h"

namespace ZUtils {

namespace {

inline bool isSep(char c) { return c == '\\' || c == '/'; }

// Sizes of the fixed buffers the folder change works in.
constexpr int kFullPathSize = 1000;
constexpr int kFolderSize = 260;

}  // namespace

CharString systemPath(const char* path) {
  if (!path || !*path) return CharString();
  return CharString(zplat::nativePath(path).c_str());
}

int fileExists(const char* path) { return zplat::getFileAttributes(path) != zplat::INVALID_FILE_ATTRIBUTES ? 1 : 0; }

PathEntry pathEntry(const char* path) {
  int err = 0;
  switch (zplat::probePath(path, &err)) {
    case zplat::ReadProbe::kFile: return PathEntry::kFile;
    case zplat::ReadProbe::kFailed: break;
    default: return PathEntry::kNotRegular;
  }
  const bool missing = err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG || err == EINVAL;
  return missing ? PathEntry::kMissing : PathEntry::kUnreadable;
}

CharString normalizePath(const char* path) {
  if (!path || !*path) return CharString();
  CharString s(path);
  char* t = s.writablePtr();
  int r = 0, w = 0;
  if (isSep(t[0]) && isSep(t[1])) {
    t[0] = t[1] = '\\';
    r = w = 2;
  }
  bool lastWasSep = false;
  for (; t[r]; r++) {
    char c = t[r];
    if (isSep(c)) {
      if (!lastWasSep) t[w++] = '\\';
      lastWasSep = true;
    } else {
      t[w++] = c;
      lastWasSep = false;
    }
  }
  t[w] = 0;
  resolveDotSegments(s);
  return s;
}

void resolveDotSegments(CharString& s) {
  s.makeUnique();
  char* t = s.writablePtr();
  if (!t) return;
  const int inLength = static_cast<int>(strlen(t));
  const bool endsWithDot = inLength >= 2 && t[inLength - 2] == '\\' && t[inLength - 1] == '.';
  const bool endsWithDotDot =
      inLength >= 3 && t[inLength - 3] == '\\' && t[inLength - 2] == '.' && t[inLength - 1] == '.';
  int w = 0, dots = 0;
  bool dotsOnly = t[0] == '.';
  for (int r = 0; r < inLength; r++) {
    char c = t[r];
    if (c == '.') {
      dots++;
      t[w++] = c;
    } else if (c != '\\') {
      dots = 3;  // a name
      dotsOnly = false;
      t[w++] = c;
    } else if (dots == 1) {
      w--;  // drop "." and its separator
      dots = 0;
    } else if (dots == 2) {
      int target = w;
      if (!dotsOnly) {
        int before = w - 3;  // the backslash in front of ".."
        target = before;
        for (int j = before - 1; j >= 0; j--) {
          if (t[j] == '\\') {
            if (!(t[j + 1] == '.' && t[j + 2] == '.')) target = j;
            break;
          }
        }
      }
      w = target;
      t[w++] = '\\';
      dots = 0;
    } else {
      t[w++] = c;
      dots = 0;
    }
  }
  t[w] = 0;
  // The trailing "\." or "\.." may already have been folded away with the
  // segments in front of it ('.\..' leaves ".."): cut only what is there.
  if (inLength > 3) {
    if (endsWithDot) {
      if (w >= 2) t[w - 2] = 0;
    } else if (endsWithDotDot) {
      if (w >= 3) t[w - 3] = 0;
    }
  }
}

int getFileNameOffset(const CharString& s) {
  const char* p = s.ptr();
  if (!p) return 0;
  const char* last = strrchr(p, '\\');
  return last ? static_cast<int>(last - p) + 1 : 0;
}

CharString getDirectory(const char* path) {
  CharString n = normalizePath(path);
  int offset = getFileNameOffset(n);
  if (offset == 0) return CharString();
  return CharString(n.ptr(), offset - 1);
}

CharString joinPath(const char* base, const char* rel) {
  if (!base || !*base) return normalizePath(rel);
  if (!rel || !*rel) return normalizePath(base);
  CharString b = normalizePath(base);
  CharString r = normalizePath(rel);
  if (isAbsolutePath(r.ptr())) return r;
  b += "\\";
  b += r;
  resolveDotSegments(b);
  return b;
}

int isRelativePath(const char* p) {
  if (isSep(p[0])) return 0;  // a network path or the root of this file system
  if (!p[0] || !p[1]) return 1;
  if (p[1] == ':') return 0;
  return 1;
}

int isAbsolutePath(const char* p) { return isRelativePath(p) ? 0 : 1; }

CharString getCurrentDir() {
  // The directory may change between asking for its length and reading it.
  for (int attempt = 0; attempt < 4; attempt++) {
    uint32_t n = zplat::getCurrentDirectory(0, nullptr);
    if (n == 0 || n > 0x7FFFFFFFu) return CharString();
    CharString s;
    s.resize(static_cast<int>(n), ' ');
    uint32_t r = zplat::getCurrentDirectory(n, s.writablePtr());
    if (r > 0 && r < n) return s;
  }
  return CharString();
}

int changeDirToFile(const char* path, char* out, int outSize) {
  const bool usable = out && outSize >= 1;
  if (usable) out[0] = 0;
  if (!path || !*path) return 0;

  char full[kFullPathSize];
  uint32_t n = zplat::getFullPathName(path, sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return 0;

  // Drive and folder: everything up to the last separator (a drive alone,
  // "C:name", keeps its colon).
  int cut = -1;
  for (int i = 0; full[i]; i++)
    if (isSep(full[i])) cut = i;
  char folder[kFolderSize];
  int folderLength = cut >= 0 ? cut + 1 : (full[0] && full[1] == ':' ? 2 : 0);
  if (folderLength == 0 || folderLength >= kFolderSize) return 0;
  memcpy(folder, full, static_cast<size_t>(folderLength));
  folder[folderLength] = 0;

  char absolute[kFolderSize];
  n = zplat::getFullPathName(folder, sizeof absolute, absolute, nullptr);
  if (n == 0 || n >= sizeof absolute) return 0;
  // No trailing separator, except for the root itself.
  while (n > 1 && isSep(absolute[n - 1])) absolute[--n] = 0;
  if (!zplat::setCurrentDirectory(absolute)) return 0;
  if (usable) strcpyBounded(out, absolute, outSize);
  return 1;
}

std::string whyNotReadableFile(const char* path, bool* missing) {
  if (missing) *missing = false;
  int err = 0;
  switch (zplat::probeForReading(path, &err)) {
    case zplat::ReadProbe::kFile: return std::string();
    case zplat::ReadProbe::kFolder: return "it is a folder, not a file";
    case zplat::ReadProbe::kPipe: return "it is a pipe (FIFO), not a regular file";
    case zplat::ReadProbe::kSocket: return "it is a socket, not a regular file";
    case zplat::ReadProbe::kDevice: return "it is a device, not a regular file";
    case zplat::ReadProbe::kFailed: break;
  }
  if (missing) *missing = err == ENOENT || err == ENOTDIR;
  return systemErrorText(err ? err : ENOENT);
}

FILE* openFile(const char* path, const char* mode) { return zplat::openFile(path, mode); }

}  // namespace ZUtils
