#include "abc/core_hdf5/object_reader.h"

#include "abc/core_hdf5/property_readers.h"
#include "abc/util/error.h"

namespace zabc {
namespace AbcCoreHDF5 {

using namespace AbcA;

namespace {
const std::string kProperties = ".prop";
} // namespace

MetaData ObjectReader::readMetaData(const H5File& file, const H5Group& group, MetaDataSharer* sharer)
{
    static const std::string name = kProperties + ".meta";
    if (!group.hasAttribute(name))
        return MetaData();
    const Hid attr = group.openAttribute(name);
    const std::string text = readString(file, attr.get(), name);
    return sharer ? sharer->parse(text) : MetaData::parse(text);
}

ObjectReader::ObjectReader(
    H5FilePtr file, ObjectHeaderPtr header, H5GroupPtr group, const GroupPath& parentPath)
    : m_file(std::move(file))
    , m_header(std::move(header))
    , m_group(std::move(group))
{
    H5Lock lock;
    m_path = extendPath(parentPath, m_group->address);
    const std::string prefix = m_header->getFullName() == "/" ? "/" : m_header->getFullName() + "/";
    MetaDataSharer sharer;
    const std::vector<std::string>& names = m_group->links.names();
    m_children.reserve(names.size());
    m_propertiesLink = m_group->links.indexOf(kProperties);
    for (const std::string& name : names) {
        if (name == kProperties)
            continue;
        // The child's metadata lives on its own group.
        // Opened only for that: a group held open keeps its object header
        // and its list of links in memory, and a wide object's children,
        // all held open until the walk reached them, took several times
        // the memory of the archive's structure.
        Child c;
        const H5GroupPtr group = openGroup(*m_file, *m_group, name, m_path, H5Group::kNoLists);
        c.header =
            std::make_shared<ObjectHeader>(name, prefix + name, readMetaData(*m_file, *group, &sharer));
        m_children.push_back(std::move(c));
    }
}

long ObjectReader::findChild(const std::string& name) const
{
    const long link = name == kProperties ? -1 : m_group->links.indexOf(name);
    if (link < 0)
        return -1;
    return m_propertiesLink >= 0 && m_propertiesLink < link ? link - 1 : link;
}

ObjectReaderPtr ObjectReader::getChild(size_t i) const
{
    if (i >= m_children.size())
        throwReadError("Child index out of range");
    H5Lock lock;
    const Child& c = m_children[i];
    if (ObjectReaderPtr r = c.reader.lock())
        return r;
    H5GroupPtr group = openGroup(*m_file, *m_group, c.header->getName(), m_path, H5Group::kListLinks);
    // Apart from its count: the weak slot keeps no memory of a reader no
    // one holds (a wide object's children were walked past).
    ObjectReaderPtr r(new ObjectReader(m_file, c.header, std::move(group), m_path));
    c.reader = r;
    return r;
}

CompoundPropertyReaderPtr ObjectReader::getProperties() const
{
    H5Lock lock;
    if (CompoundPropertyReaderPtr r = m_properties.lock())
        return r;
    auto header =
        std::make_shared<PropertyHeader>("", kCompoundProperty, m_header->getMetaData(), DataType(), nullptr);
    CompoundPropertyReaderPtr r(new CompoundPropertyReader(m_file, header, *m_group, kProperties, m_path));
    m_properties = r;
    return r;
}

} // namespace AbcCoreHDF5
} // namespace zabc
