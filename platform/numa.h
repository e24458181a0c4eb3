#pragma once
// NUMA topology of the machine: the highest node number and each node's
// processors, read from /sys/devices/system/node. Processors are counted in a
// 64-bit mask (processor i is bit i); processors from 64 on are not seen.

#include <cstdint>
#include <string>

namespace zplat {

// False when the topology cannot be read (no NUMA information).
bool getNumaHighestNodeNumber(unsigned long* highestNode);

// Processors of one node. False for a node above the highest one or when the
// node's processor list cannot be read; a node without processors gives 0.
bool getNumaNodeProcessorMask(unsigned node, uint64_t* processorMask);

// Parses a kernel CPU list such as "0-3,8,10-11" into a mask of the
// processors below 64. False on malformed text.
bool parseCpuList(const std::string& text, uint64_t* mask);

// Highest number in a kernel list such as "0-1" or "0,2". False on malformed
// or empty text.
bool parseHighestInList(const std::string& text, unsigned long* highest);

}  // namespace zplat
