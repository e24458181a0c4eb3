#pragma once
// Positioned, bounds-checked reads from an archive file (or a memory buffer).
// Reads never move a shared file position, so any number of threads may read
// through one IStreams at once.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zabc {
namespace Ogawa {

// A few windows of a file for one reader at a time (i_streams.cpp).
struct ReadWindowSet;

class IStreams {
public:
    // Opens a file for reading; null (with a message in err) when it cannot
    // be opened or is no regular file. A pipe is never waited on.
    static std::shared_ptr<IStreams> openFile(const std::string& fileName, std::string& err);
    // Reads from a copy of the given bytes (fuzzing, tests).
    static std::shared_ptr<IStreams> fromBuffer(const void* data, size_t size);

    ~IStreams();
    IStreams(const IStreams&) = delete;
    IStreams& operator=(const IStreams&) = delete;

    // Size of the file when it was opened.
    uint64_t size() const { return m_size; }
    // The bytes of it the file system holds data for: a hole (a file made
    // longer without writing, as truncate does) holds none, however large.
    // Where the file system cannot tell, the whole size. Asked once, then
    // kept.
    uint64_t heldBytes() const;
    const std::string& fileName() const { return m_fileName; }
    // Hands the open file to a reader of another container, which reads it
    // from then on: the descriptor is the caller's to close, and this
    // stream reads nothing more (every read is out of range). -1 for a
    // stream of a buffer.
    int releaseDescriptor();

    // Reads exactly n bytes at offset into dst; throws ReadError when the range
    // lies outside the file or the file became shorter since it was opened.
    void read(uint64_t offset, void* dst, uint64_t n) const;
    // True when [offset, offset + n) lies inside the file (no overflow).
    bool inRange(uint64_t offset, uint64_t n) const { return offset <= m_size && n <= m_size - offset; }

private:
    using WindowSet = ReadWindowSet;
    // Up to this many readers at once borrow a window set; any further
    // reader reads straight from the file.
    static constexpr int kWindowSets = 8;

    IStreams();
    // Small reads are served from windows of the file the stream owns, so
    // walking headers costs one system call per window rather than per
    // field. The windows belong to the stream, not to the reading thread:
    // per-thread storage with a destructor would keep the plug-in module
    // loaded until every thread that ever read an archive has ended. A
    // closed stream leaves its sets to the next streams.
    bool readThroughWindow(uint64_t offset, void* dst, uint64_t n) const;
    void readThroughSet(WindowSet& set, uint64_t offset, void* dst, uint64_t n) const;
    WindowSet* borrowWindowSet() const;
    void returnWindowSet(WindowSet* set) const;
    void preadExact(uint64_t offset, void* dst, uint64_t n) const;
    uint64_t preadSome(uint64_t offset, void* dst, uint64_t n) const;

    // Idle window sets; a borrowed set leaves its slot empty until returned.
    mutable std::atomic<WindowSet*> m_idleSets[kWindowSets];
    mutable std::atomic<int> m_setsMade {0};
    int m_fd = -1;
    uint64_t m_size = 0;
    mutable std::atomic<uint64_t> m_heldBytes {UINT64_MAX}; // UINT64_MAX: not asked yet
    std::vector<unsigned char> m_buffer;
    std::string m_fileName;
};

using IStreamsPtr = std::shared_ptr<IStreams>;

} // namespace Ogawa
} // namespace zabc
