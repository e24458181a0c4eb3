#pragma once
// What the reading process and the HDF5 server (zabc_hdf5_serve, serve/)
// say to each other. libhdf5 runs only in the server: the reading process
// sends it requests over a socket pair, the server writes each answer as a
// record into the archive's cache file (a file both share, named nowhere)
// and replies with where the record lies. The reading process parses every
// record with bounds checks of its own (factory/hdf5_records.h): nothing the
// server sends is trusted.
//
// Records are in the machine's own byte order (both ends run on one
// machine, from one build): u8, u32, u64, f64 values; a string is a u32
// byte count and its bytes; metadata a u32 count of key and value strings.
//
//   archive   i32 library version, metadata (the top object's), u32 count of
//             time samplings (the default first), each a u8 (1: valid) and,
//             when valid, f64 time per cycle, u32 count and f64 stored
//             times; u32 count of i64 max sample counts; then the top
//             object's record
//   object    u32 count of children, each its name and metadata; u8 1 and
//             the record of its top compound, or u8 0 and the text of why
//             the compound could not be read
//   compound  u32 count of properties, each its name, u8 kind (AbcA's
//             PropertyType), metadata and, for scalar and array ones, u8
//             POD, u8 extent, u32 time sampling index, u32 sample count,
//             u32 first and last changed sample, u8 scalar-like; then for
//             each compound one in order, u8 1 (read) or 0, u64 length and
//             its record (or the text of why it could not be read)
//   scalar    u64 byte count and the bytes: the values of a fixed-size POD,
//             or for strings one string per extent value (wide ones as a
//             u32 count of u32 characters)
//   array     u32 rank, u64 extents; u8 0, u64 byte count and the bytes:
//             the values, or for strings one string per value (wide as
//             above); or u8 1, u64 offset and u64 byte count of the values
//             in the archive file, where they lie whole as they are read
//   key       u64 byte count of the payload and its 16-byte digest
//   dims      u32 rank and u64 extents
//   error     the text of what the reader threw (a reply with kFailed)
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zabc {
namespace AbcCoreHDF5 {
namespace wire {

// The server's file name, looked for beside the binary that reads; the one
// place it is written, also for zarnhost's demo, whose OBJ never replaces
// the server beside the plug-in module.
constexpr char kServerFile[] = "zabc_hdf5_serve";
// The descriptor the server finds its socket on.
constexpr int kServerSocket = 3;
// The descriptor of its status file (AheadStatus), which only it writes.
constexpr int kServerStatus = 4;
// The server's data segment bound (RLIMIT_DATA), not set in sanitizer
// builds, whose shadow memory counts as data: reading the peer's largest
// benchmark archives (600 MB) takes far less.
constexpr uint64_t kServerMemoryMiB = 4096;
// The server's exit status when it could not allocate what a read needed.
constexpr int kExitMemory = 75;
// Its exit status when the descriptors of its first archive did not reach
// it, as it held as many as it may.
constexpr int kExitFiles = 76;
// What a request asks. Each is one bounded piece of work (one archive's
// headers, one object's headers, one sample), so a reply that takes long
// means no progress.
enum Op : uint32_t {
    // Open the archive (descriptors: the cache file, the archive file and
    // the transfer file; payload: its name). index 1: only reopen, the record is written
    // already.
    kOpen = 1,
    // The records of the node at the path.
    kObject,
    kCompound,
    // Sample index of the property at the path.
    kScalarSample,
    kArraySample,
    kKey,
    kDims,
};

// One step of a node's path from the top object.
enum Step : uint32_t {
    kChild = 0, // child i of an object
    kProperties = 1, // an object's top compound
    kSubCompound = 2, // compound property i of a compound
    kSimple = 3, // scalar or array property i of a compound
};

enum Flag : uint32_t {
    // Read nothing ahead in this archive: reading ahead in it ended a
    // server before.
    kNoReadAhead = 1,
};

// A request: this header, then steps (u32 step and u32 index each), then
// for kOpen the name's bytes.
struct Request {
    uint32_t op = 0;
    uint32_t archive = 0;
    uint64_t index = 0;
    uint32_t steps = 0;
    uint32_t nameBytes = 0;
    uint32_t flags = 0;
    // How many answers sent ahead (Reply) the reading process has used
    // since its last request: each earns reading ahead a credit back.
    uint32_t taken = 0;
    // Numbers the requests of one server from 1; its reply says it again,
    // so that a reply to any other (a late duplicate) is never taken for
    // this one's.
    uint64_t number = 0;
};

// A request's key, what both ends know its answer by (the reading process
// keeps the answers waiting for a reader and the requests that ended a
// server by it; the server the answers it wrote lately and those it read
// ahead, whose keys are what it sends along with a reply): u32 archive,
// u32 op, u64 index, then the steps (u32 step and u32 index each) into k.
constexpr size_t kKeyHead = 16;
inline void requestKey(
    std::string& k, uint32_t archive, uint32_t op, uint64_t index, const void* steps, size_t count)
{
    k.resize(kKeyHead + count * 8);
    std::memcpy(&k[0], &archive, 4);
    std::memcpy(&k[4], &op, 4);
    std::memcpy(&k[8], &index, 8);
    if (count)
        std::memcpy(&k[kKeyHead], steps, count * 8);
}
inline std::string requestKey(uint32_t archive, uint32_t op, uint64_t index, const void* steps, size_t count)
{
    std::string k;
    requestKey(k, archive, op, index, steps, count);
    return k;
}
// What a key (requestKey) says: its request's archive, op, index and steps
// (count of them, at path).
struct KeyParts {
    uint32_t archive = 0, op = 0;
    uint64_t index = 0;
    uint32_t steps = 0;
    const char* path = nullptr;
};
inline KeyParts keyParts(std::string_view k)
{
    KeyParts p;
    std::memcpy(&p.archive, k.data(), 4);
    std::memcpy(&p.op, k.data() + 4, 4);
    std::memcpy(&p.index, k.data() + 8, 8);
    p.steps = static_cast<uint32_t>((k.size() - kKeyHead) / 8);
    p.path = k.data() + kKeyHead;
    return p;
}

// Deepest path a request names: objects and compounds nest no deeper than
// the readers' group depth, twice over for the compounds between.
constexpr uint32_t kMaxSteps = 1024;
constexpr uint32_t kMaxNameBytes = 65536;

// kReopen: the server holds the archive's file no more (it closed it to
// keep others open, and gave its descriptor back); the reading process
// opens it there again and asks again.
enum Status : uint32_t { kDone = 0, kFailed = 1, kReopen = 2 };

// Where a record lies: the cache file keeps it for the process; the
// transfer file holds only the last one, at its start. An array sample of
// more than kTransferBytes goes there: kept, the samples of a big animated
// archive would fill the cache file with gigabytes read once.
// kBundle: a record in the cache file that holds several answers: the
// one asked for and others the reading process will surely ask next (u32
// count, each u32 property index in the compound, u32 request, u64 stored
// sample, u8 1 (done) or 0 (failed), u64 length and the answer's record).
enum Place : uint32_t { kCache = 0, kTransfer = 1, kBundle = 2 };
// The bytes before each answer's record in a bundle: u32 property, u32
// request, u64 stored sample, u8 done, u64 length.
constexpr size_t kBundleEntryHead = 4 + 4 + 8 + 1 + 8;
constexpr uint64_t kTransferBytes = 1 << 20;

// The reply: where the record (or the error text) lies.
struct Reply {
    uint32_t status = kDone;
    uint32_t place = kCache;
    uint64_t offset = 0;
    uint64_t length = 0;
    // The number of the request it answers.
    uint64_t number = 0;
    // How many answers read ahead follow the reply in its message, each an
    // Ahead and its path's steps (u32 step and u32 index each): what the
    // next requests will ask, so that they need not be made.
    uint32_t ahead = 0;
    uint32_t reserved = 0;
};

// An answer read ahead, sent along with a reply: the request it answers
// (of the reply's archive) and where its record lies (kCache or kBundle).
struct Ahead {
    uint32_t op = 0;
    uint32_t steps = 0;
    uint64_t index = 0;
    uint32_t status = kDone;
    uint32_t place = kCache;
    uint64_t offset = 0;
    uint64_t length = 0;
};

// Between requests the server reads ahead what the reading process is
// likely to ask next (the next object of a walk, and the samples it asked
// of the last object like it), so that the answer is there when asked.
// What it reads ahead may end it (libhdf5 crashes and hangs on damaged
// files) while nobody asked for it: the status file says what it was
// reading, so that the reading process blames the request read ahead, not
// the one in flight. Paths deeper than kMaxAheadSteps are not read ahead.
constexpr uint32_t kMaxAheadSteps = 64;
// Answers read ahead sent along with one reply at most.
constexpr uint32_t kMostAhead = 64;
// The longest reply message.
constexpr uint64_t kMaxReplyBytes = sizeof(Reply) + kMostAhead * (sizeof(Ahead) + 8 * kMaxAheadSteps);
struct AheadStatus {
    // The number (Request::number) of the last request the server took
    // from its socket, written as it takes it: a server that ended before
    // taking the request in flight ended while idle, which is no request's
    // fault, however late its end is noticed.
    uint64_t received = 0;
    uint32_t reading = 0; // 1 while it works for the request named here
    uint32_t archive = 0;
    uint32_t op = 0;
    uint32_t steps = 0;
    uint64_t index = 0;
    uint32_t path[2 * kMaxAheadSteps] = {};
};

// The rule for a property's sample count, which the server keeps and the
// reading process checks its records by: every changed sample is an entry
// of its own in the file (a link or attribute of more than 8 bytes), and
// the unchanged ones around them repeat a stored one and cost no bytes,
// but whoever walks a property walks them all, so no more samples than
// the file has bytes.
inline bool sampleCountFits(
    uint64_t numSamples, uint64_t firstChanged, uint64_t lastChanged, uint64_t archiveBytes)
{
    return firstChanged <= lastChanged && lastChanged <= numSamples && numSamples <= archiveBytes &&
        lastChanged - firstChanged <= archiveBytes / 8;
}

// What a server sends along in bundles (kBundle) about one archive, for
// the whole of its run: the answers it bundles with the one asked for are
// each a sample or a key of a property that the reading process holds no
// other way yet, no more than two for each sample the archive stores,
// every one of which takes more than 8 bytes there; and their records no
// more bytes in all than the longest bundle the archive allows (the
// values of its samples, at most 4 bytes for each byte of the file, with
// the heads of their entries). The server keeps to both, sending nothing
// more along once it would pass them (one that forgot what it sent, which
// takes thousands written since, sends again). A new server of the
// archive's (the last one ended, or the cache file moved) starts both
// anew: it knows nothing of what the last one sent. The reading process
// counts what every server of the archive's sent it over its whole run,
// and ends the archive past them: a truthful server sends far less along
// than either, and a server's end is counted against the archive too.
inline uint64_t mostEntriesAlong(uint64_t archiveBytes)
{
    return std::min<uint64_t>(archiveBytes, uint64_t(1) << 56) / 4 + 4096;
}
inline uint64_t mostBytesAlong(uint64_t archiveBytes)
{
    return 16 * std::min<uint64_t>(archiveBytes, uint64_t(1) << 56) + (1 << 20);
}

} // namespace wire
} // namespace AbcCoreHDF5
} // namespace zabc
