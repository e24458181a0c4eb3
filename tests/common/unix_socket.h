#pragma once
// A Unix socket bound at a path, for the tests of what the readers say of a
// socket where a file was expected. Its name holds at most 107 characters:
// bind it in a folder with a short path (a TempDir of the system's temporary
// folder) or by a relative name.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

namespace ztest {

class BoundSocket {
 public:
  explicit BoundSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof address.sun_path) return;
    path.copy(address.sun_path, path.size());
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~BoundSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;

  // Whether the socket stands at the path (its name stays when the object
  // goes, until its folder is removed).
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

}  // namespace ztest
