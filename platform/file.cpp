#include "platform/file.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

namespace zplat {

struct FileObject {
  int fd;
  // GENERIC_READ and GENERIC_WRITE as asked at creation. The descriptor may
  // allow more (a handle without either is opened for reading) and answers
  // EBADF for what it does not allow, where the target refuses as denied.
  uint32_t access;
};

struct FindObject {
  int unused;
};

namespace {

thread_local uint32_t tLastError = 0;

// Sets the last error from errno and returns 0 (the failure result of the
// BOOL-style calls).
int failErrno(const char* path = nullptr) {
  tLastError = win32ErrorFromErrno(errno, path);
  return 0;
}

// Tells the program's record of the files read, where it keeps one, that
// this file was opened for reading.
void noteOpenedForReading(const std::string& native, const struct stat& st) {
  using Record = void (*)(const char*, unsigned long long, unsigned long long);
  // Looked up once: the program does not change.
  static const Record record = reinterpret_cast<Record>(::dlsym(RTLD_DEFAULT, "zplatFileOpenedForReading"));
  if (record)
    record(native.c_str(), static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
}

int fail(uint32_t code) {
  tLastError = code;
  return 0;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// True when the folder that would hold path exists (used to tell a missing
// file from a missing folder).
bool parentFolderExists(const std::string& native) {
  std::string p = native;
  while (!p.empty() && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return true;  // the current directory
  std::string parent = slash == 0 ? std::string("/") : p.substr(0, slash);
  struct stat st;
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A system call made again while a signal interrupts it (EINTR): a handler
// the program installs without SA_RESTART must not fail a file call.
template <class Call>
auto uninterrupted(Call call) -> decltype(call()) {
  decltype(call()) r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR);
  return r;
}

// open(2) that never waits: a pipe without a writer (or, for writing, without
// a reader) holds an ordinary open for ever. The descriptor then blocks
// again, as its reads and writes expect; a pipe without a writer reads as
// ended.
int openWithoutWaiting(const std::string& native, int oflags) {
  const int fd = uninterrupted([&] { return ::open(native.c_str(), oflags | O_NONBLOCK, 0666); });
  if (fd < 0) return fd;
  const int status = fcntl(fd, F_GETFL);
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

// Copies text into a caller's buffer with the Win32 length contract.
uint32_t copyOut(const std::string& text, uint32_t size, char* buffer) {
  uint32_t need = static_cast<uint32_t>(text.size()) + 1;
  if (!buffer || size < need) return need;
  memcpy(buffer, text.c_str(), need);
  return need - 1;
}

std::string currentDirectory() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
}

uint32_t attributesOf(const struct stat& st) {
  uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) {
    a |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (!S_ISREG(st.st_mode)) {
    a |= FILE_ATTRIBUTE_DEVICE;
  }
  if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) a |= FILE_ATTRIBUTE_READONLY;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// Whether a seek's target lies before the start of the file. Like the
// target, the position is added in 64 bits, so a sum past the range wraps
// below the start.
bool targetBeforeStart(int fd, int64_t distance, uint32_t method) {
  int64_t origin = 0;
  if (method == FILE_CURRENT) {
    off_t here = lseek(fd, 0, SEEK_CUR);
    if (here < 0) return true;
    origin = static_cast<int64_t>(here);
  } else if (method == FILE_END) {
    struct stat st;
    if (fstat(fd, &st) != 0) return true;
    origin = static_cast<int64_t>(st.st_size);
  }
  int64_t target = 0;
  if (__builtin_add_overflow(origin, distance, &target)) return true;
  return target < 0;
}

void fillFindData(const struct stat& st, const char* fileName, FindData* data) {
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data->dwFileAttributes = attributesOf(st);
  data->nFileSizeHigh = static_cast<uint32_t>(size >> 32);
  data->nFileSizeLow = static_cast<uint32_t>(size);
  snprintf(data->cFileName, sizeof data->cFileName, "%s", fileName);
}

}  // namespace

uint32_t getLastError() { return tLastError; }

void setLastError(uint32_t code) { tLastError = code; }

uint32_t win32ErrorFromErrno(int err, const char* path) {
  switch (err) {
    case ENOENT:
      if (path && !parentFolderExists(nativePath(path))) return ERROR_PATH_NOT_FOUND;
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    default: return ERROR_GEN_FAILURE;
  }
}

std::string nativePath(const char* name) {
  std::string s(name ? name : "");
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

FileHandle createFile(const char* name, uint32_t access, uint32_t /*share*/, uint32_t creation, uint32_t flags) {
  if (!name || !*name) {
    fail(name ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int oflags = O_CLOEXEC;
  bool rd = (access & GENERIC_READ) != 0, wr = (access & GENERIC_WRITE) != 0;
  oflags |= wr ? (rd ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (creation) {
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: oflags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      if (!wr) {
        fail(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      oflags |= O_TRUNC;
      break;
    default: fail(ERROR_INVALID_PARAMETER); return nullptr;
  }
  std::string native = nativePath(name);
  const int fd = openWithoutWaiting(native, oflags);
  if (fd < 0) {
    failErrno(name);
    return nullptr;
  }
  // A folder opens read-only on this system but never as a file on the target.
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    tLastError = win32ErrorFromErrno(err, nullptr);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (flags & FILE_FLAG_SEQUENTIAL_SCAN) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (rd) noteOpenedForReading(native, st);
  return new FileObject{fd, access & (GENERIC_READ | GENERIC_WRITE)};
}

int readFile(FileHandle h, void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  if (!h) return fail(ERROR_INVALID_HANDLE);
  if (!(h->access & GENERIC_READ)) return fail(ERROR_ACCESS_DENIED);
  if (!buffer && count) return fail(ERROR_INVALID_PARAMETER);
  char* p = static_cast<char*>(buffer);
  uint32_t got = 0;
  while (got < count) {
    const ssize_t n = uninterrupted([&] { return ::read(h->fd, p + got, count - got); });
    if (n < 0) {
      if (done) *done = got;
      return failErrno();
    }
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
  }
  if (done) *done = got;
  return 1;
}

int writeFile(FileHandle h, const void* bytes, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  if (!h) return fail(ERROR_INVALID_HANDLE);
  if (!(h->access & GENERIC_WRITE)) return fail(ERROR_ACCESS_DENIED);
  if (!bytes && count) return fail(ERROR_INVALID_PARAMETER);
  const char* p = static_cast<const char*>(bytes);
  uint32_t put = 0;
  while (put < count) {
    const ssize_t n = uninterrupted([&] { return ::write(h->fd, p + put, count - put); });
    if (n < 0) {
      if (done) *done = put;
      return failErrno();
    }
    if (n == 0) {  // no progress and no error: the device takes no more
      if (done) *done = put;
      return fail(ERROR_DISK_FULL);
    }
    put += static_cast<uint32_t>(n);
  }
  if (done) *done = put;
  return 1;
}

int setFilePointerEx(FileHandle h, int64_t distance, int64_t* newPos, uint32_t method) {
  if (!h) return fail(ERROR_INVALID_HANDLE);
  int whence;
  switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return fail(ERROR_INVALID_PARAMETER);
  }
  if (method == FILE_BEGIN && distance < 0) return fail(ERROR_NEGATIVE_SEEK);
  off_t r = lseek(h->fd, static_cast<off_t>(distance), whence);
  if (r < 0) {
    // The origin is valid: EINVAL means a target before the start, or one
    // past the largest file the file system holds.
    if (errno == EINVAL)
      return fail(targetBeforeStart(h->fd, distance, method) ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
    return failErrno();
  }
  if (newPos) *newPos = static_cast<int64_t>(r);
  return 1;
}

int getFileSizeEx(FileHandle h, int64_t* size) {
  if (!h) return fail(ERROR_INVALID_HANDLE);
  struct stat st;
  if (fstat(h->fd, &st) != 0) return failErrno();
  if (size) *size = static_cast<int64_t>(st.st_size);
  return 1;
}

int setEndOfFile(FileHandle h) {
  if (!h) return fail(ERROR_INVALID_HANDLE);
  if (!(h->access & GENERIC_WRITE)) return fail(ERROR_ACCESS_DENIED);
  off_t pos = lseek(h->fd, 0, SEEK_CUR);
  if (pos < 0) return failErrno();
  const int r = uninterrupted([&] { return ftruncate(h->fd, pos); });
  // EINVAL: a pipe or device, which has no end to set.
  if (r != 0) return failErrno();
  return 1;
}

int flushFileBuffers(FileHandle h) {
  if (!h) return fail(ERROR_INVALID_HANDLE);
  // This system flushes read-only descriptors as well; the target does not.
  if (!(h->access & GENERIC_WRITE)) return fail(ERROR_ACCESS_DENIED);
  if (fsync(h->fd) != 0) return failErrno();
  return 1;
}

int closeHandle(FileHandle h) {
  if (!h) return fail(ERROR_INVALID_HANDLE);
  int fd = h->fd;
  delete h;
  // The descriptor is gone after close, whatever it reports; never retry it.
  if (::close(fd) != 0 && errno != EINTR) return failErrno();
  return 1;
}

FindHandle findFirstFile(const char* name, FindData* data) {
  if (!name || !*name || !data) {
    fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string native = nativePath(name);
  size_t slash = native.rfind('/');
  std::string last = slash == std::string::npos ? native : native.substr(slash + 1);
  struct stat st;
  if (last.find_first_of("*?") == std::string::npos) {
    if (last.empty() || stat(native.c_str(), &st) != 0) {
      if (last.empty())
        fail(ERROR_FILE_NOT_FOUND);
      else
        failErrno(name);
      return nullptr;
    }
    fillFindData(st, last.c_str(), data);
    return new FindObject{0};
  }
  std::string folder = slash == std::string::npos ? std::string(".")
                       : slash == 0               ? std::string("/")
                                                  : native.substr(0, slash);
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    tLastError = errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : win32ErrorFromErrno(errno, nullptr);
    return nullptr;
  }
  FindHandle found = nullptr;
  while (struct dirent* e = readdir(dir)) {
    if (fnmatch(last.c_str(), e->d_name, 0) != 0) continue;
    std::string full = folder + "/" + e->d_name;
    if (stat(full.c_str(), &st) != 0) continue;
    fillFindData(st, e->d_name, data);
    found = new FindObject{0};
    break;
  }
  closedir(dir);
  if (!found) fail(ERROR_FILE_NOT_FOUND);
  return found;
}

int findClose(FindHandle h) {
  if (!h) return fail(ERROR_INVALID_HANDLE);
  delete h;
  return 1;
}

namespace {

ReadProbe kindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return ReadProbe::kFile;
  if (S_ISDIR(st.st_mode)) return ReadProbe::kFolder;
  if (S_ISFIFO(st.st_mode)) return ReadProbe::kPipe;
  if (S_ISSOCK(st.st_mode)) return ReadProbe::kSocket;
  return ReadProbe::kDevice;
}

}  // namespace

ReadProbe probePath(const char* name, int* err) {
  *err = 0;
  struct stat st;
  if (!name || !*name) {
    *err = ENOENT;
  } else if (stat(nativePath(name).c_str(), &st) != 0) {
    *err = errno;
  } else {
    return kindOf(st);
  }
  return ReadProbe::kFailed;
}

ReadProbe probeForReading(const char* name, int* err) {
  *err = 0;
  if (!name || !*name) {
    *err = ENOENT;
    return ReadProbe::kFailed;
  }
  const std::string native = nativePath(name);
  const int fd = openWithoutWaiting(native, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int openErr = errno;
    // A socket never opens, and a device without its driver refuses: what
    // they are says more than "No such device or address".
    int statErr = 0;
    const ReadProbe kind = probePath(name, &statErr);
    if (kind == ReadProbe::kSocket || kind == ReadProbe::kDevice) return kind;
    *err = openErr;
    return ReadProbe::kFailed;
  }
  struct stat st;
  ReadProbe kind = ReadProbe::kFailed;
  if (fstat(fd, &st) != 0) {
    *err = errno;
  } else {
    kind = kindOf(st);
    // The asset search takes a file through this probe, and readers of their
    // own (the archives') open what it found: the record of the files read
    // must see it here.
    if (kind == ReadProbe::kFile) noteOpenedForReading(native, st);
  }
  ::close(fd);
  return kind;
}

uint32_t getFileAttributes(const char* name) {
  if (!name || !*name) {
    fail(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st;
  if (stat(nativePath(name).c_str(), &st) != 0) {
    failErrno(name);
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributesOf(st);
}

int getFileIdentity(const char* name, FileIdentity* id) {
  if (!name || !*name) return fail(ERROR_PATH_NOT_FOUND);
  struct stat st;
  if (stat(nativePath(name).c_str(), &st) != 0) return failErrno(name);
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  id->size = static_cast<int64_t>(st.st_size);
  id->modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id->changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return 1;
}

uint32_t getCurrentDirectory(uint32_t size, char* buffer) {
  std::string cwd = currentDirectory();
  if (cwd.empty()) return static_cast<uint32_t>(failErrno());
  return copyOut(cwd, size, buffer);
}

int setCurrentDirectory(const char* path) {
  if (!path || !*path) return fail(ERROR_PATH_NOT_FOUND);
  std::string native = nativePath(path);
  if (chdir(native.c_str()) != 0) {
    // ENOTDIR covers a file on the way (the path is not found) and a path
    // that names a file: the target calls the latter an invalid folder name.
    struct stat st;
    if (errno == ENOTDIR && stat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return fail(ERROR_DIRECTORY);
    return failErrno(path);
  }
  return 1;
}

uint32_t getFullPathName(const char* name, uint32_t size, char* buffer, char** filePart) {
  if (filePart) *filePart = nullptr;
  if (!name || !*name) return static_cast<uint32_t>(fail(ERROR_INVALID_PARAMETER));
  std::string native = nativePath(name);
  std::string joined;
  if (native[0] == '/') {
    joined = native;
  } else {
    std::string cwd = currentDirectory();
    if (cwd.empty()) return static_cast<uint32_t>(failErrno());
    joined = cwd + "/" + native;
  }
  // Fold "." and ".." lexically; ".." at the root stays at the root.
  std::vector<std::string> segs;
  size_t i = 0;
  while (i < joined.size()) {
    size_t j = joined.find('/', i);
    if (j == std::string::npos) j = joined.size();
    std::string seg = joined.substr(i, j - i);
    if (seg == "..") {
      if (!segs.empty()) segs.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segs.push_back(seg);
    }
    i = j + 1;
  }
  std::string full;
  for (const std::string& s : segs) full += "/" + s;
  bool trailing = isSeparator(native.back()) && !segs.empty();
  if (full.empty() || trailing) full += "/";
  uint32_t r = copyOut(full, size, buffer);
  if (r == full.size() && filePart && full.back() != '/') {
    *filePart = buffer + full.rfind('/') + 1;
  }
  return r;
}

FILE* openFile(const char* name, const char* mode) {
  if (!name || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  FILE* f = nullptr;
  if (mode[0] == 'r' && !std::strchr(mode, '+')) {
    const int fd = openDescriptorForReading(name);
    if (fd >= 0 && !(f = fdopen(fd, mode))) {
      const int err = errno;
      ::close(fd);
      errno = err;
    }
    return f;
  }
  const std::string native = nativePath(name);
  f = fopen(native.c_str(), mode);
  // The target's runtime never opens a folder as a file.
  struct stat st;
  if (!f || fstat(fileno(f), &st) != 0) return f;
  if (S_ISDIR(st.st_mode)) {
    fclose(f);
    errno = EACCES;
    return nullptr;
  }
  if (mode[0] == 'r') noteOpenedForReading(native, st);
  return f;
}

int openDescriptorForReading(const char* name) {
  if (!name) {
    errno = EINVAL;
    return -1;
  }
  const std::string native = nativePath(name);
  const int fd = openWithoutWaiting(native, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return fd;
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  noteOpenedForReading(native, st);
  return fd;
}

int64_t descriptorFileSize(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

}  // namespace zplat
