// The server as it ships: no fault at any of its points.
#include "abc/serve/hdf5_serve_faults.h"

namespace zabc::serve {

Faults& faults()
{
    static Faults none;
    return none;
}

} // namespace zabc::serve
