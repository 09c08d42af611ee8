// Writes the detector tests' deployment of calls into a directory (made when missing), for the
// manual's examples of haru detect and haru clips: make_calls DIR.
#include "detect/call_deployment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_calls DIR\n");
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    detecttest::writeCallDeployment(argv[1]);
    // The generator reports what fails as GoogleTest's failures outside any test.
    return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed() ? 1 : 0;
}
