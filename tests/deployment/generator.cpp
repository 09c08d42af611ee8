// Writing generated deployments through the host library and the built module.
#include "generator.h"
#include "kavtone/kavtone.h"

#include <fstream>
#include <gtest/gtest.h>

namespace deploymenttest {

// The terms make neighbouring frames, channels and recordings differ, so a misplaced sample shows.
// For index 1, frame 128, channel 1: 7919 + 1664 + 5003 + 101 = 14687, less 32768 gives -18081.
float sampleValue(size_t index, uint64_t frame, unsigned channel) {
    const uint64_t mixed = index * 7919 + frame * 13 + channel * 5003 + (frame >> 7) * 101;
    // The cast to a signed type comes before the subtraction, which would otherwise wrap round for
    // values below 32768.
    return static_cast<float>(static_cast<int64_t>(mixed % 65536) - 32768);
}

void loadModule() {
    // The static's initializer runs on the first call only, so every writer can call this freely.
    static const bool loaded = [] {
        std::string error;
        EXPECT_TRUE(sfLoadModule(HARU_MODULE_FILE, &error)) << error;
        return true;
    }();
    (void)loaded;
}

void writeRecordings(const std::string& directory, const std::vector<Recording>& recordings) {
    loadModule();
    for (size_t index = 0; index < recordings.size(); ++index) {
        const Recording& r = recordings[index];
        const std::string path = directory + "/" + r.name;
        // A damaged entry still uses up its index, so the sample values of the recordings after it
        // don't shift.
        if (r.damaged) {
            std::string header(100, '\0');
            header.replace(0, 3, "BIR");
            std::ofstream(path, std::ios::binary) << header;
            continue;
        }
        // Channels lie one after another, not interleaved: with 10000 frames, frame 5 of channel 1
        // is at 10005.
        std::vector<float> blocks(r.frames * r.channels);
        for (unsigned c = 0; c < r.channels; ++c)
            for (uint64_t i = 0; i < r.frames; ++i)
                blocks[c * r.frames + i] = r.values ? r.values(i, c) : sampleValue(index, i, c);
        std::string error;
        SOUNDFILE* sf =
            sfCreate(path, sfFindTypeForName(path), kT0 + r.start, r.rate, r.channels, &error);
        ASSERT_NE(sf, nullptr) << path << ": " << error;
        const auto frames = static_cast<long>(r.frames);
        ASSERT_TRUE(sfWrite(sf, frames, blocks.data(), frames, &error)) << error;
        // Closing is checked too, since it can report an error after a write that succeeded.
        ASSERT_TRUE(sfClose(sf, &error)) << error;
    }
}

haru::Deployment writeAndScan(const std::string& directory,
                              const std::vector<Recording>& recordings) {
    writeRecordings(directory, recordings);
    haru::NoProgress quiet;
    return haru::scanDeployment({directory}, {}, quiet);
}

const std::vector<Recording>& standardDeployment() {
    // DEPLOY.003 stands before DEPLOY.002 so that time order and name order differ. Tests working
    // out samples must use the place in this list, not the number in the name.
    static const std::vector<Recording> recordings = {
        {"DEPLOY.001", 0.00, 1000, 2, 10000},  {"DEPLOY.003", 10.00, 1000, 2, 10000},
        {"DEPLOY.002", 20.00, 1000, 2, 10000}, {"DEPLOY.004", 36.50, 1000, 2, 10000},
        {"DEPLOY.005", 46.20, 1000, 2, 10000}, {"DEPLOY.006", 0, 1000, 2, 0, true},
        {"DEPLOY.007", 56.20, 2000, 2, 20000}, {"DEPLOY.008", 66.20, 2000, 2, 10007},
        {"EXTRA.DAT", 71.20, 2000, 2, 10000},
    };
    return recordings;
}

void writeStandardDeployment(const std::string& directory) {
    writeRecordings(directory, standardDeployment());
    std::ofstream(directory + "/notes.txt") << "recorder 7, deployed from the ship\n";
    std::ofstream(directory + "/README") << "not a recording\n";
}

} // namespace deploymenttest
