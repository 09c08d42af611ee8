// Generated deployments for the tests: recordings written through the built module as the host
// loads it, each sample a known function of its recording, frame and channel, so that what a
// span holds can be worked out without the code under test.
#pragma once

#include "deployment/scan.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace deploymenttest {

// 2003-02-14 00:00:00 UTC: the generated deployments' times count from here.
inline constexpr double kT0 = 1045180800.0;

struct Recording {
    std::string name;
    double start = 0; // seconds after kT0 (to the hundredth, as headers carry it)
    double rate = 1000;
    unsigned channels = 2;
    uint64_t frames = 0;
    bool damaged = false; // a BIR header cut off before its fields, instead of a recording
    // The values of the frames when given (whole numbers in the 16-bit range), else sampleValue's.
    std::function<float(uint64_t frame, unsigned channel)> values{};
};

// The re-centred value of frame `frame` of channel `channel` in the recording numbered `index`
// (its place in the list written): a whole number in the 16-bit range.
float sampleValue(size_t index, uint64_t frame, unsigned channel);

// Writes the recordings into `directory`, numbered in the list's order.
void writeRecordings(const std::string& directory, const std::vector<Recording>& recordings);
// Writes them and gives the deployment of the directory, found without a catalogue.
haru::Deployment writeAndScan(const std::string& directory,
                              const std::vector<Recording>& recordings);

// The deployment most tests use, in time order:
//   DEPLOY.001  0.00 s, DEPLOY.003 10.00 s, DEPLOY.002 20.00 s  one run of 3 files at 1000 Hz
//   DEPLOY.004 36.50 s                                           after a gap of 6.5 s
//   DEPLOY.005 46.20 s                                           overlapping it by 0.3 s
//   DEPLOY.006                                                   damaged
//   DEPLOY.007 56.20 s, DEPLOY.008 66.20 s (10007 frames),       at 2000 Hz, a run of 3 files;
//   EXTRA.DAT  71.20 s                                           its header 3.5 ms early
// all of two channels, with notes.txt and README beside them.
const std::vector<Recording>& standardDeployment();
void writeStandardDeployment(const std::string& directory);

// Loads the built module into this process's host library (once).
void loadModule();

// Cases over the standard deployment, written and scanned once for the whole suite.
template <typename Case> class StandardDeploymentTest : public ::testing::TestWithParam<Case> {
  protected:
    static void SetUpTestSuite() {
        dir = new fixtures::TempDir;
        writeStandardDeployment(dir->path());
        haru::NoProgress quiet;
        deployment = new haru::Deployment(haru::scanDeployment({dir->path()}, {}, quiet));
    }
    static void TearDownTestSuite() {
        delete deployment;
        delete dir;
    }
    static inline fixtures::TempDir* dir = nullptr;
    static inline haru::Deployment* deployment = nullptr;
};

} // namespace deploymenttest
