// Damage the HDF5 reader must stop at, made with libhdf5 itself on a copy of
// a sound archive: each edit must leave the rest of the archive readable,
// make the damaged part invalid with the reason in the archive's errors,
// end every walk, and allocate nothing beyond what the file holds.
#include "abc/alembic.h"
#include "tests/abc/abc_fixture.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tools/abcdump/archive_dump.h"

#include <gtest/gtest.h>

#include <hdf5.h>

#include <functional>
#include <string>

using namespace zabc::AbcGeom;
using zabc::AbcCoreFactory::IFactory;

namespace {

// The cube's geometry compound: its group holds the P.smp0 dataset, the P.info header attribute
// and the uv sub-compound that the edits below rewrite or link against.
const char* const kGeom = "/ABC/root_xf/child_xf/cubeShape/.prop/.geom";

// Writes a u32 attribute of values on the object at path, replacing one of
// that name; no values make a null dataspace.
void setU32s(hid_t file, const char* path, const char* name, std::vector<uint32_t> values)
{
    const hid_t obj = H5Oopen(file, path, H5P_DEFAULT);
    // HDF5 refuses to create an attribute whose name already exists, so an old one is deleted
    // first; this lets a case rewrite P.info in place.
    if (H5Aexists(obj, name) > 0)
        H5Adelete(obj, name);
    const hsize_t n = values.size();
    // An empty list makes a null dataspace, which stores no values at all, as the header case with
    // {} needs; otherwise one dimension of values.size().
    const hid_t space = values.empty() ? H5Screate(H5S_NULL) : H5Screate_simple(1, &n, nullptr);
    const hid_t attr = H5Acreate2(obj, name, H5T_STD_U32LE, space, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(attr, H5T_NATIVE_UINT32, values.data());
    H5Aclose(attr);
    H5Sclose(space);
    H5Oclose(obj);
}

// One edit made with libhdf5 on an open copy of the archive, and a piece of the error text the
// reader must record for it.
struct Damage {
    const char* what;
    std::function<void(hid_t file)> edit;
    const char* error; // part of the recorded error text
};

TEST(Hdf5Test, DamageStaysWhereItIs)
{
    const std::string source = abctest::fixture("cube_static.hdf5.abc");
    if (!abctest::exists(source))
        GTEST_SKIP() << "fixture missing: " << source;
    std::string bytes;
    ASSERT_TRUE(ztest::readFile(source, bytes));

    const Damage cases[] = {
        {"an object group linked below itself",
            [](hid_t f) {
                // Hard-linking root_xf below its own child makes a cycle, so a walk that followed
                // links without checking ancestors would never end.
                H5Lcreate_hard(f, "/ABC/root_xf", f, "/ABC/root_xf/child_xf/loop", H5P_DEFAULT, H5P_DEFAULT);
            },
            "refers back to one of its ancestors"},
        {"a compound holding its parent as a sub-compound",
            [](hid_t f) {
                const std::string uv = std::string(kGeom) + "/uv";
                H5Lcreate_hard(f, kGeom, f, (uv + "/loop").c_str(), H5P_DEFAULT, H5P_DEFAULT);
                // The loop.info attribute lists the linked group as a property of uv, so the
                // reader takes it for a sub-compound that holds its own parent.
                setU32s(f, uv.c_str(), "loop.info", {0});
            },
            "refers back to one of its ancestors"},
        {"object groups linked twice at each of 40 levels (2^40 paths)",
            [](hid_t f) {
                std::string group = "/ABC/root_xf/d";
                H5Gclose(H5Gcreate2(f, group.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
                // Each level's group holds the next one under both "a" and "b": 40 levels give
                // 2^40 distinct paths to the deepest group, far more than a walk of every path
                // could visit.
                for (int level = 0; level < 40; ++level) {
                    // Each level's group holds the one below under two names.
                    const std::string below = group + "/a";
                    H5Gclose(H5Gcreate2(f, below.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
                    H5Lcreate_hard(f, below.c_str(), f, (group + "/b").c_str(), H5P_DEFAULT, H5P_DEFAULT);
                    group = below;
                }
            },
            "more groups than the file can hold"},
        {"a sample of 2^33 points stored in no bytes",
            [](hid_t f) {
                const hid_t geom = H5Gopen2(f, kGeom, H5P_DEFAULT);
                H5Ldelete(geom, "P.smp0", H5P_DEFAULT);
                // 2^33 float32 values claim 32 GiB; chunked and never written, the dataset stores
                // no chunk, so a reader that sized a buffer from the shape alone would try to
                // allocate it.
                const hsize_t n = hsize_t(1) << 33, chunk = 1 << 16;
                const hid_t space = H5Screate_simple(1, &n, nullptr);
                const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
                H5Pset_chunk(dcpl, 1, &chunk);
                const hid_t dset =
                    H5Dcreate2(geom, "P.smp0", H5T_IEEE_F32LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
                H5Dclose(dset);
                H5Pclose(dcpl);
                H5Sclose(space);
                H5Gclose(geom);
            },
            "claims more data than the file holds"},
        {"dimensions that disagree with the data", [](hid_t f) { setU32s(f, kGeom, "P.smp0.dims", {5}); },
            "disagree with its data"},
        {"a property of an unknown POD", [](hid_t f) { setU32s(f, kGeom, "P.info", {0x3c | 2 | (3 << 8)}); },
            "Read invalid POD type: 15"},
        {"a property header in a null dataspace", [](hid_t f) { setU32s(f, kGeom, "P.info", {}); },
            "P.info does not hold 1 to 5 integers"},
        {"a sub-compound linked to a dataset",
            [](hid_t f) {
                const std::string geom = kGeom;
                // The new name links to the P.smp0 dataset; flat.info below makes it a listed
                // sub-compound, whose group the reader then fails to open.
                H5Lcreate_hard(
                    f, (geom + "/P.smp0").c_str(), f, (geom + "/flat").c_str(), H5P_DEFAULT, H5P_DEFAULT);
                setU32s(f, kGeom, "flat.info", {0});
            },
            "flat is not a group"},
        {"changed samples without their group",
            [](hid_t f) {
                setU32s(f, kGeom, "P.info", {0x2a | (3 << 8), 3, 1, 2});
            },
            "P, missing smpi"},
        {"a changed range past the sample count",
            [](hid_t f) {
                setU32s(f, kGeom, "P.info", {0x2a | (3 << 8), 2, 1, 5});
            },
            "Corrupt sampling information"},
    };
    // Each case edits its own fresh copy of the sound bytes, so no edit carries over into the next
    // case.
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        ztest::TempDir dir("hdf5_damage");
        const std::string path = dir.file("damaged.abc");
        ASSERT_TRUE(ztest::writeFile(path, bytes));
        {
            const hid_t f = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
            ASSERT_GE(f, 0);
            c.edit(f);
            // Closing the file writes the edit out before the archive is opened for reading; a
            // failed close would leave the edit unchecked.
            ASSERT_GE(H5Fclose(f), 0);
        }
        IFactory::CoreType core;
        const IArchive a = IFactory().getArchive(path, core);
        // Damage must never cost the whole archive: it still opens, through the HDF5 core.
        ASSERT_TRUE(a.valid()) << a.getErrorText();
        EXPECT_EQ(core, IFactory::kHDF5);
        // The whole tree dumps (every walk ends), and what lies outside the
        // damage reads as before.
        const std::string dump = zabc::dump::dumpArchive(a, "damaged").toString();
        EXPECT_NE(dump.find("\"fullName\": \"/root_xf\""), std::string::npos);
        // root_xf keeps its single sample in every case, the first one's loop under it included.
        const IXform root(IObject(a.getTop(), "root_xf"), kWrapExisting);
        ASSERT_TRUE(root.valid());
        EXPECT_EQ(root.getSchema().getNumSamples(), 1u);
        EXPECT_GT(a.getNumErrors(), 0u);
        bool found = false;
        // The reason may be any one of the archive's recorded errors, so each text is searched for
        // the expected piece.
        for (const std::string& e : a.getErrorTexts())
            found = found || e.find(c.error) != std::string::npos;
        EXPECT_TRUE(found) << a.getErrorText();
    }
}

// Dimensions asked for alone come from the stored shape without the values:
// they must be those of the sample read whole, strings included.
void checkDimensions(const ICompoundProperty& c, size_t& checked)
{
    // Compounds are walked into, scalar properties skipped, and each sample of each array property
    // compared, so every array in the tree is checked.
    for (size_t p = 0; p < c.getNumProperties(); ++p) {
        const zabc::AbcA::PropertyHeader& h = c.getPropertyHeader(p);
        if (h.isCompound()) {
            checkDimensions(ICompoundProperty(c, h.getName()), checked);
            continue;
        }
        if (!h.isArray())
            continue;
        const IArrayProperty prop(c, h.getName());
        for (size_t i = 0; i < prop.getNumSamples(); ++i) {
            SCOPED_TRACE(h.getName() + " sample " + std::to_string(i));
            const ISampleSelector sel(static_cast<zabc::AbcA::index_t>(i));
            zabc::AbcA::ArraySamplePtr sample;
            prop.get(sample, sel);
            ASSERT_TRUE(sample);
            zabc::AbcA::Dimensions dims;
            // The ASSERTs here end only this call, not the walk of the remaining properties.
            ASSERT_TRUE(prop.getDimensions(dims, sel));
            EXPECT_EQ(dims.values(), sample->getDimensions().values());
            ++checked;
        }
    }
}

// Walks an object's properties, then each child depth-first; checked counts the samples compared
// across the whole archive.
void checkDimensions(const IObject& o, size_t& checked)
{
    checkDimensions(o.getProperties(), checked);
    for (size_t i = 0; i < o.getNumChildren(); ++i)
        checkDimensions(o.getChild(i), checked);
}

TEST(Hdf5Test, DimensionsAloneAreThoseOfTheSample)
{
    for (const char* name : {"anim_mesh.hdf5.abc", "props_mesh.hdf5.abc", "curves.hdf5.abc",
             "points.hdf5.abc", "subd.hdf5.abc", "empty_mesh.hdf5.abc"}) {
        SCOPED_TRACE(name);
        const std::string path = abctest::fixture(name);
        // GTEST_SKIP ends the whole test, so fixtures listed after a missing one go unchecked.
        if (!abctest::exists(path))
            GTEST_SKIP() << "fixture missing: " << path;
        IFactory::CoreType core;
        const IArchive a = IFactory().getArchive(path, core);
        ASSERT_TRUE(a.valid()) << a.getErrorText();
        size_t checked = 0;
        checkDimensions(a.getTop(), checked);
        // At least one sample compared, so a fixture without array properties cannot pass
        // unnoticed; a sound fixture must also record no errors.
        EXPECT_GT(checked, 0u);
        EXPECT_EQ(a.getNumErrors(), 0u) << a.getErrorText();
    }
}

} // namespace
