#pragma once
// Everything of the archive reader in one include.
#include "abc/abc/archive.h"
#include "abc/abc/object.h"
#include "abc/abc/typed_properties.h"
#include "abc/factory/i_factory.h"
#include "abc/geom/curves.h"
#include "abc/geom/face_set.h"
#include "abc/geom/points.h"
#include "abc/geom/poly_mesh.h"
#include "abc/geom/subd.h"
#include "abc/geom/xform.h"
