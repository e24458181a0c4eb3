/*
 * Builds a uniform, cyclic or acyclic TimeSampling from a time per cycle and stored times, maps
 * sample indices to times, and answers floor, ceil and nearest lookups among the first n samples.
 * Each lookup first calls answerAtEnds, which settles the no-sample case and any time at or beyond
 * the first or last sample. Only times strictly between them reach the per-kind search.
 * getCeilIndex and getNearIndex build on getFloorIndex, and timeSamplingIn fetches a table entry
 * or throws.
 */
#include "abc/abca/time_sampling.h"

#include "abc/util/error.h"

#include <cfloat>
#include <cmath>
#include <string>

namespace zabc {
namespace AbcA {

namespace {
// Times closer than this count as the same sample time.
constexpr chrono_t kTimeEpsilon = 1e-5;

using IndexTime = std::pair<index_t, chrono_t>;

// The answer every lookup gives at the ends: (0, 0) without samples, the
// first sample at or before its time, the last at or after its time. A time
// that is not a number counts as before the first sample (the searches below
// cannot place it). False when t lies strictly between the first and last.
bool answerAtEnds(const TimeSampling& ts, chrono_t t, index_t n, IndexTime& out)
{
    if (n < 1) {
        out = {0, 0.0};
        return true;
    }
    const chrono_t minTime = ts.getSampleTime(0);
    if (!(t > minTime)) {
        out = {0, minTime};
        return true;
    }
    const chrono_t maxTime = ts.getSampleTime(n - 1);
    if (t >= maxTime) {
        out = {n - 1, maxTime};
        return true;
    }
    return false;
}
} // namespace

chrono_t TimeSamplingType::AcyclicTimePerCycle()
{
    // Other code compares against this value with ==, so a stored acyclic time per cycle must
    // equal it exactly.
    return DBL_MAX / 32.0;
}

TimeSampling::TimeSampling()
    : m_type(TimeSamplingType::kUniform, 1, 1.0)
    , m_times(1, 0.0)
{ }

TimeSampling::TimeSampling(chrono_t timePerCycle, std::vector<chrono_t> storedTimes)
    : m_times(std::move(storedTimes))
{
    // An empty list gets the single time 0, so m_times is never empty and m_times[0], front() and
    // back() are always readable.
    if (m_times.empty())
        m_times.push_back(0.0);
    if (timePerCycle == TimeSamplingType::AcyclicTimePerCycle())
        m_type =
            TimeSamplingType(TimeSamplingType::kAcyclic, TimeSamplingType::AcyclicNumSamples(), timePerCycle);
    else if (m_times.size() == 1)
        m_type = TimeSamplingType(TimeSamplingType::kUniform, 1, timePerCycle);
    else
        m_type =
            TimeSamplingType(TimeSamplingType::kCyclic, static_cast<uint32_t>(m_times.size()), timePerCycle);
}

bool TimeSampling::isValidDefinition(chrono_t timePerCycle, const std::vector<chrono_t>& times)
{
    if (times.empty() || !std::isfinite(timePerCycle))
        return false;
    for (size_t i = 0; i < times.size(); ++i) {
        if (!std::isfinite(times[i]))
            return false;
        if (i > 0 && !(times[i] > times[i - 1]))
            return false;
    }
    if (timePerCycle == TimeSamplingType::AcyclicTimePerCycle())
        return true;
    if (!(timePerCycle > 0.0))
        return false;
    // A cyclic span may equal the cycle: times {0, 1} with a time per cycle of 1 pass, while {0,
    // 1.5} fail.
    return times.back() - times.front() <= timePerCycle;
}

chrono_t TimeSampling::getSampleTime(index_t i) const
{
    const index_t k = static_cast<index_t>(m_times.size());
    switch (m_type.kind()) {
    case TimeSamplingType::kUniform:
        return m_times[0] + m_type.getTimePerCycle() * static_cast<chrono_t>(i);
    case TimeSamplingType::kCyclic: {
        // Integer division truncates toward zero, so for a negative i the remainder is moved into
        // 0..k-1: i=-1 with k=3 gives j=2 and cycle=-1, which is m_times[2] minus one cycle.
        index_t cycle = i / k;
        index_t j = i % k;
        if (j < 0) {
            j += k;
            --cycle;
        }
        return m_times[static_cast<size_t>(j)] + m_type.getTimePerCycle() * static_cast<chrono_t>(cycle);
    }
    case TimeSamplingType::kAcyclic:
    default:
        if (i < 0)
            return m_times.front();
        if (i >= k)
            return m_times.back();
        return m_times[static_cast<size_t>(i)];
    }
}

std::pair<index_t, chrono_t> TimeSampling::getFloorIndex(chrono_t t, index_t n) const
{
    IndexTime end;
    if (answerAtEnds(*this, t, n, end))
        return end;

    // From here minTime < t < maxTime, so n >= 2.
    const chrono_t minTime = getSampleTime(0);
    const chrono_t tpc = m_type.getTimePerCycle();
    switch (m_type.kind()) {
    case TimeSamplingType::kAcyclic: {
        index_t lo = 0;
        index_t hi = n - 1;
        // The search is capped at the last stored time, since n may exceed the number of stored
        // times.
        if (hi >= static_cast<index_t>(m_times.size()))
            hi = static_cast<index_t>(m_times.size()) - 1;
        // Keeps m_times[lo] <= t < m_times[hi]; afterwards a t within kTimeEpsilon of m_times[hi]
        // counts as that sample.
        while (lo + 1 < hi) {
            const index_t mid = lo + (hi - lo) / 2;
            if (t >= m_times[static_cast<size_t>(mid)])
                lo = mid;
            else
                hi = mid;
        }
        if (std::fabs(t - m_times[static_cast<size_t>(hi)]) <= kTimeEpsilon)
            lo = hi;
        return {lo, m_times[static_cast<size_t>(lo)]};
    }
    case TimeSamplingType::kUniform: {
        // Truncation gives an estimate, which is then corrected for rounding: with start 0 and
        // step 0.1, t=0.3 may divide to 2.999..., giving 2, and the epsilon check raises it to 3.
        index_t idx = static_cast<index_t>((t - minTime) / tpc);
        const chrono_t sampleTime = minTime + tpc * static_cast<chrono_t>(idx);
        if (sampleTime > t && std::fabs(sampleTime - t) > kTimeEpsilon)
            --idx;
        else if (idx + 1 < n && std::fabs(minTime + tpc * static_cast<chrono_t>(idx + 1) - t) <= kTimeEpsilon)
            ++idx;
        if (idx < 0)
            idx = 0;
        if (idx > n - 1)
            idx = n - 1;
        return {idx, getSampleTime(idx)};
    }
    case TimeSamplingType::kCyclic:
    default: {
        const index_t k = static_cast<index_t>(m_times.size());
        double wholeCycles = 0.0;
        // A fraction within kTimeEpsilon of 1 counts as the next whole cycle, and j then walks to
        // the last stored time of that cycle at or before t. For example, with times {0, 0.25}, a
        // cycle of 1 and t=1.3, this gives one cycle, j=1, and index 3 at time 1.25.
        const double fraction = std::modf((t - minTime) / tpc, &wholeCycles);
        index_t cycles = static_cast<index_t>(wholeCycles);
        if (std::fabs(1.0 - fraction) <= kTimeEpsilon)
            ++cycles;
        const chrono_t base = tpc * static_cast<chrono_t>(cycles);
        index_t j = 0;
        while (j + 1 < k && m_times[static_cast<size_t>(j + 1)] + base < t + kTimeEpsilon)
            ++j;
        index_t idx = cycles * k + j;
        if (idx > n - 1)
            idx = n - 1;
        return {idx, getSampleTime(idx)};
    }
    }
}

std::pair<index_t, chrono_t> TimeSampling::getCeilIndex(chrono_t t, index_t n) const
{
    IndexTime end;
    if (answerAtEnds(*this, t, n, end))
        return end;
    const auto floor = getFloorIndex(t, n);
    // A floor that equals t within epsilon, or sits at the last index, is already the ceiling;
    // otherwise the ceiling is the next index.
    if (floor.first == n - 1 || std::fabs(floor.second - t) <= kTimeEpsilon)
        return floor;
    return {floor.first + 1, getSampleTime(floor.first + 1)};
}

std::pair<index_t, chrono_t> TimeSampling::getNearIndex(chrono_t t, index_t n) const
{
    IndexTime end;
    if (answerAtEnds(*this, t, n, end))
        return end;
    const auto floor = getFloorIndex(t, n);
    const auto ceil = getCeilIndex(t, n);
    if (std::fabs(t - floor.second) <= std::fabs(ceil.second - t))
        return floor;
    return ceil;
}

const TimeSamplingPtr& timeSamplingIn(const std::vector<TimeSamplingPtr>& table, uint64_t index)
{
    // The index is checked as uint64_t before the cast to size_t.
    if (index >= table.size())
        throwReadError("Time sampling index out of range: " + std::to_string(index));
    if (!table[static_cast<size_t>(index)])
        throwReadError("Time sampling " + std::to_string(index) + " is not valid");
    return table[static_cast<size_t>(index)];
}

} // namespace AbcA
} // namespace zabc
