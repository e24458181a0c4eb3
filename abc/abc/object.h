#pragma once
// Objects of an archive. An object whose metadata says isInstance=1 stands
// for the object named by its ".instanceSource" property: it shows that
// object's header, properties and children under its own name and path.
// An instance whose target holds an instance root it lies below (itself, an
// ancestor, or an instance that led to it: a cycle of any length) is
// refused, and so is any object nested deeper than kMaxGroupDepth along the
// instanced path, so every walk of the tree ends.
#include "abc/abc/properties.h"
#include "abc/abca/abstract_readers.h"

#include <memory>
#include <string>

namespace zabc {
namespace Abc {

using AbcA::ObjectHeader;

class IObject {
public:
    IObject() = default;
    // Child childName of parent; invalid (nothing thrown) when there is none
    // or it cannot be read.
    IObject(const IObject& parent, const std::string& childName);
    // The top object of an opened archive.
    explicit IObject(AbcA::ArchiveReaderPtr archive);

    bool valid() const { return m_reader != nullptr; }
    explicit operator bool() const { return valid(); }

    // The header of the object this one stands for (the target for instances).
    const ObjectHeader& getHeader() const;
    const MetaData& getMetaData() const { return getHeader().getMetaData(); }
    // The name under which the object sits in its parent.
    const std::string& getName() const;
    // Its path: the instanced path below an instance, else the header's full name.
    const std::string& getFullName() const;

    size_t getNumChildren() const;
    // i must be below getNumChildren().
    const ObjectHeader& getChildHeader(size_t i) const;
    const ObjectHeader* getChildHeader(const std::string& name) const;
    IObject getChild(size_t i) const;
    IObject getChild(const std::string& name) const;

    // The top compound property (invalid compound when it cannot be read).
    ICompoundProperty getProperties() const;

    // The stored properties / children hashes; false where the container
    // stores none (HDF5).
    bool getPropertiesHash(Util::Digest& out) const;
    bool getChildrenHash(Util::Digest& out) const;

    bool isInstanceRoot() const { return m_proxy != nullptr; }
    bool isInstanceDescendant() const { return m_instanceDescendant; }
    const std::string& instanceSourcePath() const { return m_instanceSource; }
    // The instance object itself, unresolved (its own header, properties and
    // no children); invalid for objects that are not instance roots.
    IObject getInstanceProxy() const;

    // Text of the last error recorded in the object's archive.
    std::string getErrorText() const;
    const AbcA::ArchiveReaderPtr& archiveReader() const { return m_archive; }
    const AbcA::ObjectReaderPtr& reader() const { return m_reader; }

private:
    // Child index of parent (no name lookup).
    IObject(const IObject& parent, size_t index);
    void openChild(const IObject& parent, size_t index);
    void resolveInstance();

    // An instance root on the way down from the top object, by its stored
    // full name, and the one above it.
    struct InstanceLink {
        std::string name;
        std::shared_ptr<const InstanceLink> up;
    };

    AbcA::ArchiveReaderPtr m_archive;
    AbcA::ObjectReaderPtr m_reader; // the target for instances
    AbcA::ObjectReaderPtr m_proxy; // the instance object, or null
    AbcA::ObjectHeaderPtr m_ownHeader;
    std::string m_fullName;
    std::string m_instanceSource;
    bool m_instanceDescendant = false;
    // The instance roots this object lies below (itself included), nearest
    // first: a target holding one of them would put the tree inside itself.
    std::shared_ptr<const InstanceLink> m_instances;
    // Objects from the top down to this one along the instanced path.
    size_t m_depth = 0;
};

} // namespace Abc
} // namespace zabc
