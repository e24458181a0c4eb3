#pragma once
// Path helpers in the platform's syntax: normalising to backslashes, folding
// "." and ".." segments, joining, taking the folder of a file, telling
// absolute from relative paths, existence tests and the current directory.
//
// The normal form: backslash separators, no runs of separators (except the
// two that open a network path), no "." segments, and ".." folded into the
// segment before it where there is one. The first segment (a drive such as
// "C:", the first name of a relative path, or the root) is never removed by a
// following "..", and leading ".." segments of a relative path stay.
//
// On this system a path that starts with a single '\' or '/' names the
// file-system root and counts as absolute. A drive path such as "C:\a"
// counts as absolute too, and reaches the operating system as the relative
// path "C:/a".

#include <cstdio>
#include <string>

#include "base/char_string.h"

namespace ZUtils {

// 1 when the platform reports attributes for path (folders count), else 0.
int fileExists(const char* path);

// What stands at a path, told by its attributes before anything opens it.
enum class PathEntry {
  kFile,        // a regular file
  kNotRegular,  // a folder, a device, a pipe or a socket
  kMissing,     // nothing: the name or a folder above it is not there, or
                // the name is too long or not valid
  kUnreadable,  // the attributes could not be read for another reason (a
                // folder on the way that may not be searched)
};
PathEntry pathEntry(const char* path);

// The normal form of path; no buffer for a null or empty path.
CharString normalizePath(const char* path);

// Removes "." and ".." segments of s in place; s must hold a text.
void resolveDotSegments(CharString& s);

// Index just after the last backslash; 0 without one or without a buffer.
int getFileNameOffset(const CharString& s);

// normalizePath(path) cut at its last backslash (which is removed); no
// buffer when the normal form has none.
CharString getDirectory(const char* path);

// The normal form of rel when it is absolute; otherwise base, one backslash
// and rel, with dot segments resolved. A null or empty side gives the normal
// form of the other.
CharString joinPath(const char* base, const char* rel);

// 0 for "\\x", "//x", "\x", "/x" and "C:..." (second character ':'); 1 for
// every other path, including those of fewer than 2 characters other than a
// lone separator. p must not be null.
int isRelativePath(const char* p);
// The opposite of isRelativePath.
int isAbsolutePath(const char* p);

// The current directory as the platform reports it; no buffer on failure.
CharString getCurrentDir();

// Makes the folder of the file path the current directory. Returns 1 and
// copies that absolute folder to out (at most outSize - 1 characters); 0 with
// an empty out when path is empty, its full path does not fit, or the change
// fails. out may be null or outSize below 1: nothing is written then.
int changeDirToFile(const char* path, char* out, int outSize);

// The name the file layer opens for path: every '\' turned into '/'. For
// code that hands a path to a reader with file calls of its own.
CharString systemPath(const char* path);

// Why path does not open for reading as a regular file, in words: "it is a
// folder, not a file", "it is a pipe (FIFO), not a regular file" (a socket,
// a device), or the system's words for the failed open ("Permission
// denied"); empty when it opens as one. Asked without waiting on a pipe.
// *missing (may be null) is set when nothing stands at path (the name, or a
// folder on its way, is not there).
std::string whyNotReadableFile(const char* path, bool* missing);

// fopen in the platform's path syntax; null on failure.
FILE* openFile(const char* path, const char* mode);

}  // namespace ZUtils
