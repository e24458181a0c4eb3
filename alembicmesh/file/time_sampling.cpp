#include "alembicmesh/file/time_sampling.h"

#include <cmath>

double sampleTimeIndices(double time, const zabc::AbcA::TimeSamplingPtr& timeSampling, uint64_t numSamples,
                         zabc::AbcA::index_t& floorIndex, zabc::AbcA::index_t& ceilIndex) {
  floorIndex = 0;
  ceilIndex = 0;
  if (!timeSampling) return 0.0;
  const zabc::AbcA::index_t n =
      numSamples == 0 ? 1 : static_cast<zabc::AbcA::index_t>(numSamples > INT64_MAX ? INT64_MAX : numSamples);

  const std::pair<zabc::AbcA::index_t, double> fl = timeSampling->getFloorIndex(time, n);
  floorIndex = fl.first;
  ceilIndex = fl.first;
  if (std::fabs(time - fl.second) < 0.0001) return 0.0;

  const std::pair<zabc::AbcA::index_t, double> ce = timeSampling->getCeilIndex(time, n);
  if (ce.first == fl.first) return 0.0;

  ceilIndex = ce.first;
  const double blend = (time - fl.second) / (ce.second - fl.second);
  if (std::fabs(1.0 - blend) < 0.0001) {
    floorIndex = ce.first;
    return 0.0;
  }
  // A sampling whose times do not increase cannot give a weight inside the
  // interval; read the floor sample alone rather than extrapolate.
  if (!(blend > 0.0 && blend < 1.0)) {
    ceilIndex = floorIndex;
    return 0.0;
  }
  return blend;
}
