// The points at which a server can be made to fail: the tests' faulty
// server (tests/abc/serve/) ends there as libhdf5 ends on damaged files, or
// lies there as a server whose libhdf5 a file subverted could, to show
// that the reading process survives it. zabc_hdf5_serve itself links
// hdf5_serve_no_faults.cpp, whose faults do nothing.
#pragma once

#include "abc/abca/abstract_readers.h"
#include "abc/core_hdf5/property_readers.h"
#include "abc/core_hdf5/wire.h"

#include <cstdint>
#include <string>

namespace zabc::serve {

// The cache file that every record is appended to, and where its records
// end: a fault that grows the file moves the end.
struct CacheFile {
    int fd = -1;
    uint64_t end = 0;
};

class Faults {
public:
    virtual ~Faults() = default;
    // Whether anything may be read ahead.
    virtual bool readsAhead() { return true; }
    // An object about to be answered, asked for or read ahead.
    virtual void answering(const AbcA::ObjectReader&) { }
    // What a property's header is about to say of its samples.
    virtual void samples(AbcCoreHDF5::SampleInfo&) { }
    // A sample's key about to be answered.
    virtual void key(AbcA::ArraySampleKey&) { }
    // The reply to a request other than kOpen, about to go.
    virtual void answered(const AbcCoreHDF5::wire::Request&, AbcCoreHDF5::wire::Reply&, CacheFile&) { }
    // Whether the cache file takes the next record.
    virtual bool cacheTakes(const CacheFile&) { return true; }
    // The message of a reply (its wire::Reply, then what goes along),
    // about to be sent for a request about the archive whose file is
    // archiveFd; false: nothing is sent, the server ends.
    virtual bool replying(std::string& /*message*/, int /*archiveFd*/, CacheFile&) { return true; }
    // Before the next request is waited for.
    virtual void waiting() { }
};

// The faults of this build of the server.
Faults& faults();

// Sends one message to the reading process; false when it is gone.
bool sendMessage(const std::string& message);

} // namespace zabc::serve
