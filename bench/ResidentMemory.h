#pragma once

#include <fstream>
#include <unistd.h>

/** Resident memory of this process in bytes, as the kernel counts it (Linux). */
inline double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE);
}
