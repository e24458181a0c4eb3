// The server this process starts: alone in its file, so that a program can
// link a choice of its own in its place (hdf5_server.h).
#include "abc/factory/hdf5_server.h"

#include "abc/util/module_path.h"

namespace zabc {
namespace AbcCoreFactory {

Hdf5ServerChoice hdf5ServerChoice()
{
    return {besideThisBinary(AbcCoreHDF5::wire::kServerFile), kHdf5ProgressSeconds};
}

} // namespace AbcCoreFactory
} // namespace zabc
