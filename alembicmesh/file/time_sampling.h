#pragma once
// Turning a time into the two neighbouring samples of a property.

#include <cstdint>

#include "abc/abca/time_sampling.h"

// The floor and ceil sample indices around time (seconds) among numSamples
// samples (0 counts as 1) and the weight of the ceil sample, in [0, 1).
// A time within 0.0001 s of the floor sample, or within 0.0001 of the
// interval from the ceil sample, snaps to that sample: the result is then 0
// and both indices name it. A null sampling gives indices 0 and weight 0.
double sampleTimeIndices(double time, const zabc::AbcA::TimeSamplingPtr& timeSampling, uint64_t numSamples,
                         zabc::AbcA::index_t& floorIndex, zabc::AbcA::index_t& ceilIndex);
