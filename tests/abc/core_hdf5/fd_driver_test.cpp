// The descriptor driver's class must be laid out as the libhdf5 that runs
// lays it out: the library reads the class by its own layout, and from 1.14
// on refuses one whose version number is not its own.
#include "abc/core_hdf5/fd_driver.h"
#include "abc/core_hdf5/h5_lock.h"

#include <gtest/gtest.h>

#include <hdf5.h>

#include <fcntl.h>
#include <unistd.h>

using namespace zabc::AbcCoreHDF5;

namespace {

struct Layout {
    unsigned major, minor, release;
    int layout;
};

TEST(FdDriverTest, EachSeriesOfTheLibraryHasItsClassLayout)
{
    const Layout cases[] = {
        {1, 8, 23, -1}, // no lock or unlock in the class yet
        {1, 10, 0, 0},
        {1, 10, 8, 0},
        {1, 12, 2, 0},
        {1, 13, 1, -1}, // development releases, each its own layout
        {1, 13, 2, -1},
        {1, 14, 0, 1},
        {1, 14, 6, 1},
        {1, 15, 0, -1},
        {2, 0, 0, -1},
    };
    for (const Layout& c : cases)
        EXPECT_EQ(driverClassLayout(c.major, c.minor, c.release), c.layout)
            << c.major << "." << c.minor << "." << c.release;
}

TEST(FdDriverTest, TheClassFitsTheLibraryItRunsWith)
{
    // Built against this library's headers, the driver takes its layout; a
    // library of another series at run time would be refused by name.
    EXPECT_GE(driverClassLayout(H5_VERS_MAJOR, H5_VERS_MINOR, H5_VERS_RELEASE), 0);
    unsigned major = 0, minor = 0, release = 0;
    ASSERT_GE(H5get_libversion(&major, &minor, &release), 0);
    EXPECT_EQ(driverClassLayout(major, minor, release),
        driverClassLayout(H5_VERS_MAJOR, H5_VERS_MINOR, H5_VERS_RELEASE));
    EXPECT_EQ(descriptorDriverProblem(), "");

    // And the library takes the class: a file access list reads through it.
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        H5Lock lock;
        const Hid fapl(H5Pcreate(H5P_FILE_ACCESS));
        ASSERT_TRUE(fapl.valid());
        EXPECT_TRUE(useDescriptorDriver(fapl.get(), fd));
        const hid_t driver = H5Pget_driver(fapl.get());
        EXPECT_GE(driver, 0);
        EXPECT_NE(driver, H5FD_SEC2);
    }
    ::close(fd);
}

} // namespace
