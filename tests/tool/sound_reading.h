// Sound files read back with libsndfile directly, for the tests of what the tool wrote.
#pragma once

#include <sndfile.h>
#include <string>
#include <vector>

namespace tooltest {

struct Sound {
    SF_INFO info{};
    std::vector<short> frames; // interleaved
    SF_BROADCAST_INFO bext{};
    bool hasBext = false;
};

Sound readWithSndfile(const std::string& path);

} // namespace tooltest
