// The faults of the tests' HDF5 server, zabc_hdf5_serve_faults: the
// server's own code with these in place of the ones that do nothing.
//
// ZABC_SERVE_FAULT="KIND:HOW:NAME" ends the server the ways libhdf5 ends
// it on damaged files (KIND: segv, hang or memory; none: not at all) when
// it answers the object NAME, read ahead or asked for (HOW: ahead), or
// when asked for it, reading nothing ahead (HOW: asked). Or it lies as a
// server whose libhdf5 a file subverted could, in what it answers about
// NAME: its properties claim 2^32-1 samples (samples), the cache file
// grows by 4 GiB that the reply claims (grow), the reply comes again
// before the next one (repeat), or an empty message comes instead and the
// server lives on, answering nothing (empty), the record claims as many
// bytes as 16 times the archive and 1 MiB, the cache file grown to hold
// them (claim), an answer read ahead lies at the far end of the cache
// file, grown by 256 MiB for it, which takes nothing more from then on
// (far), or the server dies once the next request is waiting, before it
// takes it (idle). Or, whatever NAME: its cache file takes nothing, as a
// file in a full folder (full); every reply carries 64 answers read ahead
// for requests nobody made, each a distinct path of 64 steps (unasked);
// every key claims 2^64-1 bytes (key); every reply carries 64 answers read
// ahead that all name one bundle of answers, written once, of as many
// empty entries as the longest bundle the archive allows holds (bundles).
// Or, about NAME: its answer fails with a text of control bytes and bytes
// of no UTF-8 character (text); its reply carries an answer read ahead
// that names a bundle one step below the top object (shallow).
// Or, whatever NAME: every reply carries one answer read ahead, for a
// request nobody made, that names one bundle, written once, of as many
// entries as a quarter of the archive's bytes and 4,096, less 256, each
// for a sample nobody stores (cap); every object asked for but the top one
// is answered with one record of as many children as the archive has
// bytes over 8, less 16, and no properties, so that each child is an
// object of as many children again (tree). Or the server is killed
// (SIGKILL) as from outside, as many times in all as the file NAME says,
// each kill taking one off (sigkill): once it has answered two requests,
// before it replies to the next (HOW: asked, reading nothing ahead), or
// once it has read the headers of two properties, as it reads those of
// the next, which it mostly does ahead of being asked (HOW: ahead). Or it
// counts what it answers into the file NAME (count), as three u64 written
// after each answer: the requests other than kOpen it answered, the
// answers among them that the reading process keeps (in the cache file,
// not "open it again"), and the answers it sent along with the replies
// (with what it answers in bundles, and what it sends ahead, which with
// HOW asked is what it wrote for a reply and sends with the next).
// Or, whatever NAME: every object asked for one step below the top one
// is answered with one child of a name of 1 MiB, and every object deeper
// with a record as tree's (longname); the server dies (SIGKILL) once it
// has sent two replies, and with HOW bundle its first reply carries one
// answer read ahead that names a bundle as cap's (lives). Or about NAME
// its answer fails with a text of 30,000 bytes between "the head of why"
// and "the tail of why" (longtext).
#include "abc/serve/hdf5_serve_faults.h"
#include "abc/core_hdf5/wire.h"
#include "abc/util/error.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zabc::serve {
namespace {

namespace wire = AbcCoreHDF5::wire;

class TestFaults : public Faults {
public:
    TestFaults()
    {
        const char* v = std::getenv("ZABC_SERVE_FAULT");
        const std::string text = v ? v : "";
        const size_t a = text.find(':');
        const size_t b = a == std::string::npos ? a : text.find(':', a + 1);
        if (b == std::string::npos)
            return;
        m_kind = text.substr(0, a);
        m_when = text.substr(a + 1, b - a - 1);
        m_name = text.substr(b + 1);
    }

    bool readsAhead() override { return m_when != "asked"; }

    void answering(const AbcA::ObjectReader& o) override
    {
        if (o.getHeader().getName() != m_name)
            return;
        if (m_kind == "segv") {
            // As libhdf5 dies, whatever a sanitizer would make of it.
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
        }
        if (m_kind == "memory")
            _exit(wire::kExitMemory);
        if (m_kind == "hang")
            for (;;)
                ::pause();
        if (m_kind == "text")
            throwReadError("\x01\x1b[2J\xff\xc3(bad\tnews\xe2\x82");
        if (m_kind == "longtext")
            throwReadError("the head of why" + std::string(30000, 'x') + "the tail of why");
        // The lies are told in what is answered until the reply goes.
        m_lying = m_kind == "samples" || m_kind == "grow" || m_kind == "repeat" || m_kind == "empty" ||
            m_kind == "claim" || m_kind == "far" || m_kind == "idle" || m_kind == "shallow";
    }

    void samples(AbcCoreHDF5::SampleInfo& info) override
    {
        if (m_kind == "sigkill" && m_when == "ahead")
            killedAfterTwo();
        if (m_lying && m_kind == "samples")
            info.numSamples = info.lastChanged = UINT32_MAX;
    }

    void key(AbcA::ArraySampleKey& key) override
    {
        if (m_kind == "key")
            key.numBytes = UINT64_MAX;
    }

    void answered(const wire::Request& q, wire::Reply& reply, CacheFile& cache) override
    {
        if (m_kind == "sigkill" && m_when == "asked")
            killedAfterTwo();
        if (m_kind == "count")
            count(reply, cache);
        if ((m_kind != "tree" && m_kind != "longname") || q.op != wire::kObject)
            return;
        Written& record = m_kind == "longname" && q.steps == 1 ? m_longName : m_tree;
        if (record.length == 0) {
            struct stat st;
            // The archive of the last reply: its open's, before any object.
            if (m_archiveFd < 0 || ::fstat(m_archiveFd, &st) != 0)
                return;
            std::string r = &record == &m_longName
                ? childrenRecord(1, [](uint32_t) { return std::string(1 << 20, 'n'); })
                : childrenRecord(static_cast<uint32_t>(st.st_size / 8 - 16),
                      [](uint32_t k) { return "c" + std::to_string(k); });
            if (!appendRecord(cache, r, record.at, record.length))
                return;
        }
        reply = wire::Reply();
        reply.offset = record.at;
        reply.length = record.length;
    }

    bool cacheTakes(const CacheFile& cache) override
    {
        if (m_kind == "far")
            return !m_farFull;
        if (m_kind != "full")
            return true;
        // Full unless it lies in memory.
        char target[64] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(cache.fd);
        return ::readlink(link.c_str(), target, sizeof target - 1) >= 0 &&
            std::strncmp(target, "/memfd:", 7) == 0;
    }

    bool replying(std::string& message, int archiveFd, CacheFile& cache) override
    {
        ++m_replies;
        if (m_kind == "count")
            countAhead(message, cache);
        m_archiveFd = archiveFd;
        wire::Reply reply;
        std::memcpy(&reply, message.data(), sizeof reply);
        lie(reply, archiveFd, cache);
        std::memcpy(&message[0], &reply, sizeof reply);
        addUnasked(message, cache, archiveFd);
        return repeat(message);
    }

    // Dies once the next request is waiting, without taking it (idle), or
    // once two replies have gone (lives).
    void waiting() override
    {
        if (m_kind == "lives" && m_replies >= 2) {
            std::signal(SIGKILL, SIG_DFL);
            std::raise(SIGKILL);
        }
        if (!m_dieIdle)
            return;
        pollfd p = {wire::kServerSocket, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0) { }
        std::signal(SIGKILL, SIG_DFL);
        std::raise(SIGKILL);
    }

private:
    // The lies of the reply to NAME.
    void lie(wire::Reply& reply, int archiveFd, CacheFile& cache)
    {
        if (!m_lying)
            return;
        m_lying = false;
        struct stat st;
        if (m_kind == "claim" && reply.place == wire::kCache && ::fstat(archiveFd, &st) == 0) {
            const uint64_t claim = 16 * static_cast<uint64_t>(st.st_size) + (1 << 20);
            if (::ftruncate(cache.fd, static_cast<off_t>(reply.offset + claim)) == 0) {
                reply.length = claim;
                cache.end = reply.offset + claim;
            }
        } else if (m_kind == "far") {
            m_far = true;
        } else if (m_kind == "idle") {
            m_dieIdle = true;
        } else if (m_kind == "shallow") {
            m_shallow = true;
        } else if (m_kind == "grow" && reply.place == wire::kCache) {
            const uint64_t grown = cache.end + (uint64_t(4) << 30);
            if (::ftruncate(cache.fd, static_cast<off_t>(grown)) == 0) {
                reply.length = grown - reply.offset;
                cache.end = grown;
            }
        } else if (m_kind == "repeat") {
            m_repeat = true;
        } else if (m_kind == "empty") {
            ::send(wire::kServerSocket, "", 0, MSG_NOSIGNAL);
            for (;;)
                ::pause();
        }
    }

    // Answers read ahead that no request asked for, in place of those the
    // message carries: 64 distinct paths of 64 steps (unasked), or one at
    // the far end of the cache file (far).
    void addUnasked(std::string& message, CacheFile& cache, int archiveFd)
    {
        const bool far = m_far;
        m_far = false;
        if (m_kind == "bundles" || m_kind == "cap" ||
            (m_kind == "lives" && m_when == "bundle" && m_replies == 1) || m_shallow) {
            addBundles(message, cache, archiveFd);
            return;
        }
        if (m_kind != "unasked" && !far)
            return;
        aheadInstead(message, far ? 1 : wire::kMostAhead, [&](std::string& out) {
            wire::Ahead e;
            e.op = wire::kObject;
            e.steps = wire::kMaxAheadSteps;
            if (far) {
                const uint64_t at = cache.end + (uint64_t(256) << 20);
                if (::ftruncate(cache.fd, static_cast<off_t>(at + 64)) != 0)
                    return false;
                cache.end = at + 64;
                m_farFull = true;
                e.offset = at;
                e.length = 64;
            }
            out.append(reinterpret_cast<const char*>(&e), sizeof e);
            for (uint32_t i = 0; i < e.steps; ++i) {
                const uint32_t step[2] = {wire::kChild, ++m_made};
                out.append(reinterpret_cast<const char*>(step), sizeof step);
            }
            return true;
        });
    }

    // The message's answers read ahead replaced by count that add(message)
    // appends (each an Ahead and its steps), up to one it could not make.
    template <class ADD> static void aheadInstead(std::string& message, uint32_t count, ADD add)
    {
        wire::Reply reply;
        std::memcpy(&reply, message.data(), sizeof reply);
        message.resize(sizeof reply);
        for (reply.ahead = 0; reply.ahead < count && add(message); ++reply.ahead) { }
        std::memcpy(&message[0], &reply, sizeof reply);
    }

    // The bundle (bundles: of the most entries the archive allows, named
    // by 64 answers; cap: of a quarter of the archive's bytes and 4,096
    // less 256, named by one answer; shallow: of none, named by one answer
    // one step deep), written at the end of the cache file when first
    // named.
    void addBundles(std::string& message, CacheFile& cache, int archiveFd)
    {
        const bool shallow = m_shallow;
        const bool cap = m_kind == "cap" || m_kind == "lives";
        m_shallow = false;
        struct stat st;
        if (m_bundleLength == 0 && ::fstat(archiveFd, &st) == 0) {
            const uint64_t most = 16 * static_cast<uint64_t>(st.st_size) + (1 << 20);
            const uint32_t n = shallow ? 0
                : cap                  ? static_cast<uint32_t>(st.st_size / 4 + 4096 - 256)
                                       : static_cast<uint32_t>((most - 4) / wire::kBundleEntryHead);
            std::string b(reinterpret_cast<const char*>(&n), 4);
            for (uint32_t k = 0; k < n; ++k) {
                char entry[wire::kBundleEntryHead] = {};
                std::memcpy(entry, &k, 4);
                const uint32_t op = wire::kScalarSample;
                std::memcpy(entry + 4, &op, 4);
                // A stored sample no property has: no reader asks for it.
                const uint64_t stored = cap ? (uint64_t(1) << 40) + k : 0;
                std::memcpy(entry + 8, &stored, 8);
                entry[16] = 1;
                b.append(entry, sizeof entry);
            }
            if (!appendRecord(cache, b, m_bundleAt, m_bundleLength))
                return;
        }
        if (m_bundleLength == 0)
            return;
        aheadInstead(message, shallow || cap ? 1 : wire::kMostAhead, [&](std::string& out) {
            wire::Ahead e;
            e.op = wire::kScalarSample;
            e.index = ++m_made;
            e.place = wire::kBundle;
            e.offset = m_bundleAt;
            e.length = m_bundleLength;
            e.steps = shallow ? 1 : 2;
            out.append(reinterpret_cast<const char*>(&e), sizeof e);
            const uint32_t steps[4] = {shallow ? wire::kSimple : wire::kProperties, 0, wire::kSimple, 0};
            out.append(reinterpret_cast<const char*>(steps), e.steps * 8);
            return true;
        });
    }

    // The record of an object of n children (named name(k)), without
    // metadata, whose properties could not be read.
    template <class NAME> static std::string childrenRecord(uint32_t n, NAME name)
    {
        std::string r(reinterpret_cast<const char*>(&n), 4);
        for (uint32_t k = 0; k < n; ++k) {
            const std::string child = name(k);
            const uint32_t bytes = static_cast<uint32_t>(child.size()), pairs = 0;
            r.append(reinterpret_cast<const char*>(&bytes), 4).append(child);
            r.append(reinterpret_cast<const char*>(&pairs), 4);
        }
        const std::string why = "no properties";
        const uint32_t whyBytes = static_cast<uint32_t>(why.size());
        r.push_back('\0');
        r.append(reinterpret_cast<const char*>(&whyBytes), 4).append(why);
        return r;
    }

    // Writes record at the end of the cache file: where it lies, and its
    // length; false when it could not be written.
    static bool appendRecord(CacheFile& cache, const std::string& record, uint64_t& at, uint64_t& length)
    {
        if (::pwrite(cache.fd, record.data(), record.size(), static_cast<off_t>(cache.end)) !=
            static_cast<ssize_t>(record.size()))
            return false;
        at = cache.end;
        length = record.size();
        cache.end += record.size();
        return true;
    }

    // Killed as from outside (a user, the OOM killer) after two calls in
    // this server, while the file NAME counts kills left.
    void killedAfterTwo()
    {
        if (++m_calls <= 2)
            return;
        FILE* f = std::fopen(m_name.c_str(), "r+");
        if (!f)
            return;
        int left = 0;
        if (std::fscanf(f, "%d", &left) == 1 && left > 0) {
            std::rewind(f);
            std::fprintf(f, "%d\n", left - 1);
            std::fclose(f);
            std::signal(SIGKILL, SIG_DFL);
            std::raise(SIGKILL);
        }
        std::fclose(f);
    }

    // Counts an answer (count): its request, whether it is kept, and the
    // answers a bundle of it sends along (all but the one asked for).
    void count(const wire::Reply& reply, const CacheFile& cache)
    {
        ++m_counts[0];
        if (reply.place != wire::kTransfer && reply.status != wire::kReopen)
            ++m_counts[1];
        if (reply.place == wire::kBundle && reply.status == wire::kDone)
            m_counts[2] += bundleEntries(cache, reply.offset) - 1;
    }

    // Counts the answers sent ahead with a reply (count), each entry of a
    // bundle one (an empty failed one is asked for again), and writes the
    // counts down.
    void countAhead(const std::string& message, const CacheFile& cache)
    {
        wire::Reply reply;
        std::memcpy(&reply, message.data(), sizeof reply);
        size_t at = sizeof reply;
        for (uint32_t k = 0; k < reply.ahead && at + sizeof(wire::Ahead) <= message.size(); ++k) {
            wire::Ahead a;
            std::memcpy(&a, message.data() + at, sizeof a);
            at += sizeof a + a.steps * 8ull;
            if (a.place == wire::kBundle && a.status == wire::kDone)
                m_counts[2] += bundleEntries(cache, a.offset);
            else if (a.status != wire::kFailed || a.length != 0)
                ++m_counts[2];
        }
        FILE* f = std::fopen(m_name.c_str(), "wb");
        if (!f)
            return;
        std::fwrite(m_counts, sizeof m_counts, 1, f);
        std::fclose(f);
    }

    // The entries of the bundle at offset of the cache file (at least 1).
    static uint32_t bundleEntries(const CacheFile& cache, uint64_t offset)
    {
        uint32_t entries = 0;
        if (::pread(cache.fd, &entries, 4, static_cast<off_t>(offset)) != 4)
            return 1;
        return entries > 0 ? entries : 1;
    }

    // A repeated reply goes again just before the next one.
    bool repeat(const std::string& message)
    {
        if (!m_repeated.empty() && !sendMessage(m_repeated))
            return false;
        m_repeated = m_repeat ? message : std::string();
        m_repeat = false;
        return true;
    }

    std::string m_kind, m_when, m_name;
    // Set while NAME is answered, for the lies of its answer.
    bool m_lying = false;
    bool m_repeat = false;
    bool m_far = false;
    bool m_farFull = false;
    bool m_dieIdle = false;
    bool m_shallow = false;
    uint32_t m_made = 0;
    uint64_t m_bundleAt = 0, m_bundleLength = 0;
    // A record written once, named again by every answer it makes.
    struct Written {
        uint64_t at = 0, length = 0;
    };
    Written m_tree, m_longName;
    int m_replies = 0;
    int m_archiveFd = -1;
    int m_calls = 0;
    uint64_t m_counts[3] = {};
    std::string m_repeated;
};

} // namespace

Faults& faults()
{
    static TestFaults f;
    return f;
}

} // namespace zabc::serve
