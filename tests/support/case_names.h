// Parameterised cases named after what they are about: "a gap filled with zeros" names the case
// AGapFilledWithZeros, which ctest and --gtest_filter show instead of a number. Each case type
// gives PrintTo its description as well, so that a failure says which case failed rather than
// dumping the case's bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace fixtures {

// A test name from a description: its words capitalised and joined, letters and digits only,
// numbers kept apart by "_" ("3.5 ms" gives 3_5Ms) and a minus sign spelt out ("-2 s": Minus2S).
std::string caseName(const std::string& description);

// The name generator for INSTANTIATE_TEST_SUITE_P over cases with a `what` description.
struct NameFromWhat {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return caseName(info.param.what);
    }
};

} // namespace fixtures
