#pragma once
// What a read case read, summed so that two readers can be held against
// each other (read_cases.inc).
#include <cstdint>
#include <cstdio>
#include <string>

struct Sum {
    uint64_t objects = 0, props = 0, samples = 0, bytes = 0, mix = 0, meshes = 0;
    std::string str() const
    {
        char buf[160];
        std::snprintf(buf, sizeof buf, "objects=%llu props=%llu samples=%llu bytes=%llu mix=%016llx",
            (unsigned long long)objects, (unsigned long long)props, (unsigned long long)samples,
            (unsigned long long)bytes, (unsigned long long)mix);
        return buf;
    }
};
