#include "abc/ogawa/i_streams.h"

#include "abc/core/error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zabc {
namespace Ogawa {

std::shared_ptr<IStreams> IStreams::openFile(const std::string& fileName, std::string& err)
{
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = "Could not open file: " + fileName + " (" + std::strerror(errno) + ")";
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        err = "Not a regular file: " + fileName;
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<IStreams> s(new IStreams());
    s->m_fd = fd;
    s->m_size = static_cast<uint64_t>(st.st_size);
    s->m_fileName = fileName;
    return s;
}

std::shared_ptr<IStreams> IStreams::fromBuffer(const void* data, size_t size)
{
    std::shared_ptr<IStreams> s(new IStreams());
    const unsigned char* p = static_cast<const unsigned char*>(data);
    s->m_buffer.assign(p, p + size);
    s->m_size = size;
    s->m_fileName = "<memory>";
    return s;
}

IStreams::~IStreams()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void IStreams::read(uint64_t offset, void* dst, uint64_t n) const
{
    if (!inRange(offset, n))
        throwReadError("Ogawa IStreams::read failed: range past the end of the file");
    if (n == 0)
        return;
    if (m_fd < 0) {
        std::memcpy(dst, m_buffer.data() + offset, static_cast<size_t>(n));
        return;
    }
    unsigned char* out = static_cast<unsigned char*>(dst);
    while (n > 0) {
        // pread moves no shared position; a short read means the file shrank.
        const size_t chunk = static_cast<size_t>(n > (1u << 30) ? (1u << 30) : n);
        ssize_t got = ::pread(m_fd, out, chunk, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwReadError("Ogawa IStreams::read failed: " + std::string(std::strerror(errno)));
        }
        if (got == 0)
            throwReadError("Ogawa IStreams::read failed: file truncated");
        out += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<uint64_t>(got);
    }
}

} // namespace Ogawa
} // namespace zabc
