#pragma once
// Reader of one object group: its child headers, its children and its top
// compound property. Children and properties are held weakly: a reader lives
// as long as someone holds it, and is made again when asked for after that.
#include "abc/abca/abstract_readers.h"
#include "abc/abca/headers.h"
#include "abc/core_ogawa/archive_data.h"
#include "abc/core_ogawa/property_readers.h"
#include "abc/ogawa/i_group.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zabc {
namespace AbcCoreOgawa {

class ObjectReader;
using ObjectReaderPtr = std::shared_ptr<ObjectReader>;
using ObjectHeaderPtr = std::shared_ptr<const AbcA::ObjectHeader>;

class ObjectReader : public AbcA::ObjectReader {
public:
    // The object whose group lies at groupOffset, reached through the child
    // entry at file position refAt of its parent (see ArchiveData::reachGroup).
    ObjectReader(ArchiveDataPtr archive, ObjectHeaderPtr header, uint64_t groupOffset, uint64_t refAt,
        const GroupPath& parentPath, bool parentFirst);

    const AbcA::ObjectHeader& getHeader() const override { return *m_header; }
    const ObjectHeaderPtr& getHeaderPtr() const override { return m_header; }
    size_t getNumChildren() const override { return m_children.size(); }
    const AbcA::ObjectHeader& getChildHeader(size_t i) const override { return *m_children[i].header; }
    const ObjectHeaderPtr& getChildHeaderPtr(size_t i) const { return m_children[i].header; }
    // -1 when there is no child of that name.
    // Opens child i (the same reader while anyone holds it); throws when it
    // is damaged.
    long findChild(const std::string& name) const override;
    AbcA::ObjectReaderPtr getChild(size_t i) const override;
    // The top compound; throws when it is damaged.
    AbcA::CompoundPropertyReaderPtr getProperties() const override;

    // The two 16-byte hashes stored after the child headers.
    const unsigned char* propertiesHash() const override { return m_hashes; }
    const unsigned char* childrenHash() const override { return m_hashes + 16; }
    const ArchiveDataPtr& archive() const { return m_archive; }
    AbcA::ErrorLog* errorLog() const override { return m_archive.get(); }

private:
    struct Child {
        ObjectHeaderPtr header;
        mutable std::weak_ptr<ObjectReader> reader;
    };
    ArchiveDataPtr m_archive;
    ObjectHeaderPtr m_header;
    GroupPath m_path;
    Ogawa::IGroup m_group;
    bool m_first = true;
    unsigned char m_hashes[32] = {};
    mutable std::mutex m_mutex;
    std::vector<Child> m_children;
    // Child indices in name order, for lookups by name.
    std::vector<uint32_t> m_byName;
    mutable std::weak_ptr<CompoundPropertyReader> m_properties;
};

} // namespace AbcCoreOgawa
} // namespace zabc
