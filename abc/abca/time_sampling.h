#pragma once
// When the samples of a property lie in time: uniform (one start time and a
// step), cyclic (k times repeating every cycle) or acyclic (every time listed).
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zabc {
namespace AbcA {

using chrono_t = double;
using index_t = int64_t;

class TimeSamplingType {
public:
    enum Kind { kUniform, kCyclic, kAcyclic };
    // Time per cycle that marks an acyclic sampling.
    static chrono_t AcyclicTimePerCycle();
    static uint32_t AcyclicNumSamples() { return 0xffffffffu; }

    TimeSamplingType() = default;
    TimeSamplingType(Kind kind, uint32_t samplesPerCycle, chrono_t timePerCycle)
        : m_kind(kind)
        , m_samplesPerCycle(samplesPerCycle)
        , m_timePerCycle(timePerCycle)
    { }
    Kind kind() const { return m_kind; }
    bool isUniform() const { return m_kind == kUniform; }
    bool isCyclic() const { return m_kind == kCyclic; }
    bool isAcyclic() const { return m_kind == kAcyclic; }
    uint32_t getNumSamplesPerCycle() const { return m_samplesPerCycle; }
    chrono_t getTimePerCycle() const { return m_timePerCycle; }

private:
    Kind m_kind = kUniform;
    uint32_t m_samplesPerCycle = 1;
    chrono_t m_timePerCycle = 1.0;
};

class TimeSampling {
public:
    // The default sampling: uniform, one second per sample from time 0.
    TimeSampling();
    // The kind follows from the values: the acyclic marker, else one stored
    // time (uniform), else several (cyclic). Use isValidDefinition first on
    // untrusted values; the constructor does not check.
    TimeSampling(chrono_t timePerCycle, std::vector<chrono_t> storedTimes);

    // False for values a sampling cannot have: no stored times, times that do
    // not increase or are not finite, a step that is not positive, a cyclic
    // span longer than the cycle.
    static bool isValidDefinition(chrono_t timePerCycle, const std::vector<chrono_t>& storedTimes);

    const TimeSamplingType& getTimeSamplingType() const { return m_type; }
    size_t getNumStoredTimes() const { return m_times.size(); }
    const std::vector<chrono_t>& getStoredTimes() const { return m_times; }

    // Time of sample i. An acyclic sampling answers its first or last stored
    // time for an index outside its stored times.
    chrono_t getSampleTime(index_t i) const;

    // (index, time) of the last sample at or before t among the first n.
    std::pair<index_t, chrono_t> getFloorIndex(chrono_t t, index_t n) const;
    // (index, time) of the first sample at or after t among the first n.
    std::pair<index_t, chrono_t> getCeilIndex(chrono_t t, index_t n) const;
    // The nearer of the two; the floor on a tie.
    std::pair<index_t, chrono_t> getNearIndex(chrono_t t, index_t n) const;

private:
    TimeSamplingType m_type;
    std::vector<chrono_t> m_times;
};

using TimeSamplingPtr = std::shared_ptr<TimeSampling>;

// Entry index of an archive's time-sampling table, whatever the container;
// throws ReadError for an index out of range or an entry stored invalid.
const TimeSamplingPtr& timeSamplingIn(const std::vector<TimeSamplingPtr>& table, uint64_t index);

} // namespace AbcA
} // namespace zabc
