#pragma once

#include <fstream>
#include <string>

// Resident memory of this process in kB (VmRSS), -1 when it cannot be read.
inline long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return -1;
}
