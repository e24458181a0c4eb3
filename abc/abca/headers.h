/*
 * Value types a reader fills before it opens an object or a property: an object's name, full name
 * and metadata, and a property's name, kind, metadata, data type and time sampling, each read-only
 * after construction.
 */
#pragma once
// What a reader knows of an object or a property before opening it.
#include "abc/abca/data_type.h"
#include "abc/abca/metadata.h"
#include "abc/abca/time_sampling.h"

#include <string>

namespace zabc {
namespace AbcA {

// Scalar and array properties count as simple (isSimple), and compound ones do not.
enum PropertyType { kCompoundProperty = 0, kScalarProperty = 1, kArrayProperty = 2 };

class ObjectHeader {
public:
    ObjectHeader() = default;
    ObjectHeader(std::string name, std::string fullName, MetaData md)
        : m_name(std::move(name))
        , m_fullName(std::move(fullName))
        , m_metaData(std::move(md))
    { }
    const std::string& getName() const { return m_name; }
    const std::string& getFullName() const { return m_fullName; }
    const MetaData& getMetaData() const { return m_metaData; }

private:
    std::string m_name;
    std::string m_fullName;
    MetaData m_metaData;
};

class PropertyHeader {
public:
    PropertyHeader() = default;
    // Takes the strings, metadata and sampling pointer by value and moves them into the members,
    // so temporaries passed in are not copied again; dt is copied.
    PropertyHeader(std::string name, PropertyType type, MetaData md, DataType dt, TimeSamplingPtr ts)
        : m_name(std::move(name))
        , m_type(type)
        , m_metaData(std::move(md))
        , m_dataType(dt)
        , m_timeSampling(std::move(ts))
    { }
    const std::string& getName() const { return m_name; }
    PropertyType getPropertyType() const { return m_type; }
    bool isScalar() const { return m_type == kScalarProperty; }
    bool isArray() const { return m_type == kArrayProperty; }
    bool isCompound() const { return m_type == kCompoundProperty; }
    bool isSimple() const { return !isCompound(); }
    const MetaData& getMetaData() const { return m_metaData; }
    // POD and extent; meaningless for compounds.
    const DataType& getDataType() const { return m_dataType; }
    // Null for compounds.
    const TimeSamplingPtr& getTimeSampling() const { return m_timeSampling; }

private:
    std::string m_name;
    // A default-constructed header reads as compound, with an unknown data type and a null time
    // sampling.
    PropertyType m_type = kCompoundProperty;
    MetaData m_metaData;
    DataType m_dataType;
    TimeSamplingPtr m_timeSampling;
};

} // namespace AbcA
} // namespace zabc
