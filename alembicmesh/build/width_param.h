#pragma once
// The width parameter of curves and points: the schema's widths when they
// have samples, else a one-component float ".radius" among the arbitrary
// geometry parameters.

#include "abc/geom/geom_param.h"

inline zabc::AbcGeom::IFloatGeomParam chooseWidthParam(const zabc::AbcGeom::IFloatGeomParam& schemaWidths,
                                                       const zabc::Abc::ICompoundProperty& arbGeomParams,
                                                       uint32_t& fromSchema) {
  fromSchema = 1;
  if (schemaWidths.valid() && schemaWidths.getNumSamples() > 0) return schemaWidths;
  fromSchema = 0;
  if (arbGeomParams.valid()) {
    const zabc::AbcA::PropertyHeader* h = arbGeomParams.getPropertyHeader(".radius");
    if (h && zabc::AbcGeom::IFloatGeomParam::matches(*h, zabc::kStrictMatching)) {
      return zabc::AbcGeom::IFloatGeomParam(arbGeomParams, ".radius", zabc::kStrictMatching);
    }
  }
  return schemaWidths;
}
