#pragma once
// The readers every container implements (Ogawa in core_ogawa/, HDF5 in
// core_hdf5/): an archive, its objects, and the compound, scalar and array
// properties below them. The interface classes of abc/ hold only these, so
// one archive reads the same whatever container stores it.
//
// Readers throw ReadError on damaged input; a reader once made never changes
// (several threads may share it). Each reader names the error log of its
// archive, which lives as long as the reader.
#include "abc/abca/array_sample.h"
#include "abc/abca/error_log.h"
#include "abc/abca/headers.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zabc {
namespace AbcA {

class ArchiveReader;
class ObjectReader;
class CompoundPropertyReader;
class ScalarPropertyReader;
class ArrayPropertyReader;
using ArchiveReaderPtr = std::shared_ptr<ArchiveReader>;
using ObjectReaderPtr = std::shared_ptr<ObjectReader>;
using CompoundPropertyReaderPtr = std::shared_ptr<CompoundPropertyReader>;
using ScalarPropertyReaderPtr = std::shared_ptr<ScalarPropertyReader>;
using ArrayPropertyReaderPtr = std::shared_ptr<ArrayPropertyReader>;
using ObjectHeaderPtr = std::shared_ptr<const ObjectHeader>;

class BasePropertyReader {
public:
    virtual ~BasePropertyReader() = default;
    virtual const PropertyHeader& getHeader() const = 0;
    virtual ErrorLog* errorLog() const = 0;
};

// What scalar and array properties share: their samples.
class SimplePropertyReader : public BasePropertyReader {
public:
    virtual uint64_t getNumSamples() const = 0;
    // All samples equal the first.
    virtual bool isConstant() const = 0;
};

class ScalarPropertyReader : public virtual SimplePropertyReader {
public:
    // Fixed-size PODs: writes getDataType().getNumBytes() bytes to dst.
    virtual void getSample(index_t i, void* dst) const = 0;
    // String PODs: the extent strings of sample i.
    virtual void getStringSample(index_t i, std::vector<std::string>& out) const = 0;
    virtual void getWstringSample(index_t i, std::vector<std::wstring>& out) const = 0;
};

class ArrayPropertyReader : public virtual SimplePropertyReader {
public:
    virtual bool isScalarLike() const = 0;
    virtual ArraySamplePtr getSample(index_t i) const = 0;
    // Key and payload size of sample i (zeros for an empty sample).
    virtual void getKey(index_t i, ArraySampleKey& key) const = 0;
    virtual Dimensions getDimensions(index_t i) const = 0;
};

class CompoundPropertyReader : public BasePropertyReader {
public:
    virtual size_t getNumProperties() const = 0;
    // i must be below getNumProperties().
    virtual const PropertyHeader& getPropertyHeader(size_t i) const = 0;
    // Null when there is no sub-property of that name.
    virtual const PropertyHeader* getPropertyHeader(const std::string& name) const = 0;
    // -1 when absent.
    virtual long findProperty(const std::string& name) const = 0;
    // Readers of sub-property i; throw when i has another kind or is damaged.
    virtual ScalarPropertyReaderPtr getScalarProperty(size_t i) const = 0;
    virtual ArrayPropertyReaderPtr getArrayProperty(size_t i) const = 0;
    virtual CompoundPropertyReaderPtr getCompoundProperty(size_t i) const = 0;
};

class ObjectReader {
public:
    virtual ~ObjectReader() = default;
    virtual const ObjectHeader& getHeader() const = 0;
    virtual const ObjectHeaderPtr& getHeaderPtr() const = 0;
    virtual size_t getNumChildren() const = 0;
    // i must be below getNumChildren().
    virtual const ObjectHeader& getChildHeader(size_t i) const = 0;
    // -1 when there is no child of that name.
    virtual long findChild(const std::string& name) const = 0;
    // Opens child i; throws when it is damaged.
    virtual ObjectReaderPtr getChild(size_t i) const = 0;
    // The top compound; throws when it is damaged.
    virtual CompoundPropertyReaderPtr getProperties() const = 0;
    // The 16-byte properties and children hashes, or null where the
    // container stores none.
    virtual const unsigned char* propertiesHash() const = 0;
    virtual const unsigned char* childrenHash() const = 0;
    virtual ErrorLog* errorLog() const = 0;
};

class ArchiveReader {
public:
    virtual ~ArchiveReader() = default;
    // "Ogawa" or "HDF5".
    virtual const char* getCoreName() const = 0;
    virtual const std::string& getName() const = 0;
    virtual int32_t getArchiveVersion() const = 0;
    virtual const MetaData& getMetaData() const = 0;
    virtual ObjectReaderPtr getTop() const = 0;
    virtual size_t getNumTimeSamplings() const = 0;
    // Null for an index out of range or a stored sampling that is not valid.
    virtual TimeSamplingPtr getTimeSampling(size_t i) const = 0;
    // 0 for an index out of range.
    virtual index_t getMaxNumSamplesForTimeSamplingIndex(size_t i) const = 0;
    virtual ErrorLog* errorLog() const = 0;
};

} // namespace AbcA
} // namespace zabc
