#pragma once
// Stand-in for the file services of the target platform: handles, reads and
// writes, 64-bit file pointers, sizes, truncation, flushing, attribute and
// find-first queries, full paths and the current directory, with a per-thread
// last-error code.
//
// Callers use the platform's path syntax: every name is passed to the
// operating system with each '\' turned into '/'. Failures set the last error
// to a Win32 code (never 0) that getLastError returns; success leaves it alone.

#include <cstdint>
#include <cstdio>
#include <string>

namespace zplat {

// Access rights.
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;

// Share modes (accepted and ignored: the stand-in never locks files).
constexpr uint32_t FILE_SHARE_READ = 0x1u;
constexpr uint32_t FILE_SHARE_WRITE = 0x2u;

// Creation dispositions.
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;

// Flags.
constexpr uint32_t FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;

// File pointer origins.
constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;

// Attributes.
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1u;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10u;
// Neither a file nor a folder: a device, a pipe or a socket. Opening one may
// wait for ever (a pipe without a writer) or read without end (a device).
constexpr uint32_t FILE_ATTRIBUTE_DEVICE = 0x40u;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80u;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr uint32_t MAX_PATH = 260;

// Error codes the stand-in reports (mapped from errno).
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_GEN_FAILURE = 31;
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_NEGATIVE_SEEK = 131;
constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t ERROR_DIRECTORY = 267;

// An open file. Null stands for "no handle".
struct FileObject;
using FileHandle = FileObject*;

// The last error of the calling thread.
uint32_t getLastError();
void setLastError(uint32_t code);

// Win32 code for an errno value. path (may be null) lets a missing entry be
// told apart: ERROR_PATH_NOT_FOUND when its folder is missing too.
uint32_t win32ErrorFromErrno(int err, const char* path);

// name with every '\' turned into '/' (empty for null).
std::string nativePath(const char* name);

// Opens or creates a file. Returns null on failure. A folder cannot be opened
// as a file (ERROR_ACCESS_DENIED). FILE_FLAG_SEQUENTIAL_SCAN becomes a
// read-ahead hint; share modes are ignored.
FileHandle createFile(const char* name, uint32_t access, uint32_t share, uint32_t creation, uint32_t flags);

// Both return 1 on success, 0 on failure. They loop until count bytes are
// moved, the end of the file is met (reads) or an error occurs; *done gets the
// bytes moved, also on failure. A read at the end succeeds with *done 0. A
// handle created without GENERIC_READ (for reads) or GENERIC_WRITE (for
// writes) refuses them with ERROR_ACCESS_DENIED, also for 0 bytes.
int readFile(FileHandle h, void* buffer, uint32_t count, uint32_t* done);
int writeFile(FileHandle h, const void* bytes, uint32_t count, uint32_t* done);

// Moves the file pointer by a 64-bit distance from FILE_BEGIN, FILE_CURRENT or
// FILE_END; *newPos (may be null) gets the new position. A target before the
// start (the 64-bit sum wraps there) fails with ERROR_NEGATIVE_SEEK. One past
// the largest file the file system holds fails with ERROR_INVALID_PARAMETER
// (the target system would take it). Returns 1 or 0.
int setFilePointerEx(FileHandle h, int64_t distance, int64_t* newPos, uint32_t method);

// The size of an open file. Returns 1 or 0.
int getFileSizeEx(FileHandle h, int64_t* size);

// Cuts (or extends) the file at the current position. Returns 1 or 0;
// ERROR_ACCESS_DENIED for a handle without GENERIC_WRITE.
int setEndOfFile(FileHandle h);

// Writes the file's data through to the device. Returns 1 or 0;
// ERROR_ACCESS_DENIED for a handle without GENERIC_WRITE.
int flushFileBuffers(FileHandle h);

// Closes and frees the handle (null fails with ERROR_INVALID_HANDLE). Returns 1 or 0.
int closeHandle(FileHandle h);

// What find-first reports of one entry.
struct FindData {
  uint32_t dwFileAttributes;
  uint32_t nFileSizeHigh;
  uint32_t nFileSizeLow;
  char cFileName[MAX_PATH];
};

struct FindObject;
using FindHandle = FindObject*;

// Looks up the first entry that matches name; '*' and '?' may stand in its
// last segment. Returns null (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND)
// when nothing matches.
FindHandle findFirstFile(const char* name, FindData* data);
// Frees a find handle. Returns 1 or 0.
int findClose(FindHandle h);

// Attributes of a file or folder, INVALID_FILE_ATTRIBUTES on failure.
uint32_t getFileAttributes(const char* name);

// A file's identity and state as one look at it gives them (on the target,
// the file information of its handle: volume, file index, size and times):
// two names of one file give the same device and inode, and a file written
// again changes its size or its times.
struct FileIdentity {
  uint64_t device = 0, inode = 0;
  int64_t size = 0;
  int64_t modified = 0, changed = 0;  // nanoseconds since 1970
};
// 1 with *id filled for what stands at name (a link is followed); 0 when it
// cannot be looked at.
int getFileIdentity(const char* name, FileIdentity* id);

// The current directory. With a buffer of size characters that holds it and
// its terminator: writes it and returns its length. Otherwise (buffer null or
// too small) returns the size it needs, terminator included. 0 on failure.
uint32_t getCurrentDirectory(uint32_t size, char* buffer);

// Changes the current directory of the process. Returns 1 or 0; a path that
// names a file fails with ERROR_DIRECTORY.
int setCurrentDirectory(const char* path);

// The full path of name: relative names are joined to the current directory,
// then "." and ".." segments are folded (no links are followed). Same
// buffer/length contract as getCurrentDirectory; *filePart (may be null) gets
// the start of the last segment inside buffer, or null when it ends with a
// separator.
uint32_t getFullPathName(const char* name, uint32_t size, char* buffer, char** filePart);

// fopen of name in the platform's path syntax. A folder never opens (EACCES).
// A reading open never waits (nor does createFile): a pipe without a writer
// opens at once and reads as ended.
FILE* openFile(const char* name, const char* mode);

// What stands at a path: a regular file, a folder, a pipe, a socket or a
// device; kFailed when it cannot be told, with the errno value of why.
enum class ReadProbe { kFile, kFolder, kPipe, kSocket, kDevice, kFailed };

// What name is when opened for reading (without waiting); kFailed when it
// does not open, with *err the errno value of why (ENOENT for a missing or
// empty name). A socket or a device that refuses the open (ENXIO) is still
// told as what it is.
ReadProbe probeForReading(const char* name, int* err);

// What stands at name, told by its attributes alone: nothing is opened.
// kFailed when they cannot be read, with *err as for probeForReading.
ReadProbe probePath(const char* name, int* err);

// The runtime's open of name for reading (_open with _O_RDONLY on the
// target), for a library that takes a descriptor: never waits and never
// opens a folder (EACCES), as openFile, and is reported to the record of the
// files read. The descriptor, which the caller closes, or -1 with errno set.
int openDescriptorForReading(const char* name);

// The size of the file open as the runtime's descriptor fd (_filelengthi64
// on the target), or -1 with errno set.
int64_t descriptorFileSize(int fd);

}  // namespace zplat

// The record of the files a process reads: a program that must know them
// (zarnhost, which never lets its output replace a file the plug-in read)
// defines this function and exports it under this name. Every copy of this
// library in the process (the plug-in module carries its own) finds it by
// that name and calls it for each file that openFile or createFile opened
// for reading, with the name as opened and the file's device and inode.
// Called from any thread.
extern "C" void zplatFileOpenedForReading(const char* name, unsigned long long device, unsigned long long inode);
