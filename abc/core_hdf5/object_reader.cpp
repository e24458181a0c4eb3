#include "abc/core_hdf5/object_reader.h"

#include "abc/core_hdf5/property_readers.h"
#include "abc/util/error.h"

#include <algorithm>

namespace zabc {
namespace AbcCoreHDF5 {

using namespace AbcA;

namespace {
const std::string kProperties = ".prop";
// Names kept in the tables of an object's children beyond one a child:
// what they cost stays in proportion to the children's own headers.
constexpr size_t kKeptNamesPerChild = 4;
constexpr size_t kKeptNames = 4096;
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
    size_t namesLeft = kKeptNames + kKeptNamesPerChild * names.size();
    m_propertiesLink = m_group->links.indexOf(kProperties);
    for (const std::string& name : names) {
        if (name == kProperties)
            continue;
        // The child's metadata lives on its own group, and so do its
        // links, listed while it is open (listChild). Held open no longer:
        // a group held open keeps its object header in memory, and a wide
        // object's children, all held open until the walk reached them,
        // took several times the memory of the archive's structure.
        Child c;
        const H5GroupPtr group = openGroup(*m_file, *m_group, name, m_path, H5Group::kNoLists);
        c.header =
            std::make_shared<ObjectHeader>(name, prefix + name, readMetaData(*m_file, *group, &sharer));
        listChild(c, *group, name, namesLeft);
        m_children.push_back(std::move(c));
    }
}

void ObjectReader::listChild(Child& c, const H5Group& group, const std::string& name, size_t& namesLeft) const
{
    // What cannot be listed here is listed when the child is walked into,
    // and fails only that child, as it did.
    try {
        bool dense = false;
        const hsize_t count = NameTable::count(*m_file, group.id.get(), NameTable::kLinks, &dense);
        if (count > 1 && count > namesLeft)
            return;
        const bool first = m_file->reachGroup(
            group.address, m_group->address, name, H5Group::kListLinks, m_group->firstReach, count);
        // Most objects' one link is their properties': looked up, it needs
        // no table.
        H5L_info_t only;
        if (count == 1 && H5Lget_info(group.id.get(), kProperties.c_str(), &only, H5P_DEFAULT) >= 0 &&
            only.type == H5L_TYPE_HARD) {
            c.properties = only.u.address;
        } else if (count > 0) {
            NameTable links(group.id.get(), NameTable::kLinks, count, dense);
            // A link that is not a hard one is looked up by name, from the
            // group itself: that one is opened when walked into.
            for (const std::string& n : links.names())
                if (links.address(n) == HADDR_UNDEF)
                    return;
            // Shared by every reader made of it, with a hold of the file.
            auto g = std::make_shared<H5Group>();
            if (H5Iinc_ref(m_file->file.get()) < 0)
                return;
            g->id = Hid(m_file->file.get());
            g->address = group.address;
            g->firstReach = first;
            g->listedLinks = true;
            g->links = std::move(links);
            g->listedAttributes = true;
            namesLeft -= std::min<size_t>(namesLeft, count);
            c.group = std::move(g);
        }
        c.address = group.address;
        c.firstReach = first;
    } catch (const ReadError&) {
        c.address = HADDR_UNDEF;
        c.properties = HADDR_UNDEF;
        c.group.reset();
    }
}

H5GroupPtr ObjectReader::listedGroup(const Child& c) const
{
    // The group is not opened: its links lead where they were listed, and
    // the library opens an object at an address from any place in its file.
    // Its attributes (the metadata, read already) are never asked for
    // again: it holds them as listed, none.
    if (c.group)
        return c.group;
    auto g = std::make_shared<H5Group>();
    if (H5Iinc_ref(m_file->file.get()) < 0)
        throwReadError("Could not open " + c.header->getName());
    g->id = Hid(m_file->file.get());
    g->address = c.address;
    g->firstReach = c.firstReach;
    g->listedLinks = true;
    if (c.properties != HADDR_UNDEF)
        g->links = NameTable({kProperties}, {c.properties});
    g->listedAttributes = true;
    return g;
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
    H5GroupPtr group = c.address != HADDR_UNDEF
        ? listedGroup(c)
        : openGroup(*m_file, *m_group, c.header->getName(), m_path, H5Group::kListLinks);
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
