// Sweeps over damaged files: every prefix of a valid file of each variant, and every header byte
// set to a few values. Each case opens with consistent values or fails with a known text.
#include "module.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

using fixtures::Bytes;
using reliability::checkFile;
using reliability::Opened;

// A valid file to damage, with its interpreted header bytes as half-open ranges: {0, 4} covers
// bytes 0 to 3.
struct Variant {
    const char* name;
    Bytes bytes;
    // Header bytes that the reader interprets; changing any other leaves the outcome alone.
    std::vector<std::pair<size_t, size_t>> interpreted;
};

Bytes withSamples(Bytes header, size_t count) {
    // The cast keeps the value modulo 256. As 37 is odd, 256 bytes in a row all differ, so a
    // sample read from a nearby wrong place shows up.
    for (size_t i = 0; i < count; ++i)
        header.push_back(static_cast<unsigned char>(i * 37 + 11));
    return header;
}

// The first two sample counts leave a partial frame at the end: 402 bytes are 100 frames of 4 and
// two over, 301 are 100 frames of 3 and one over.
const std::vector<Variant>& variants() {
    static const std::vector<Variant> all = {
        {"BIR 16-bit, 2 channels",
         withSamples(fixtures::birHeader("103 045:12:34:56:78", 2, 1000, 2), 402),
         {{0, 4}, {74, 116}, {222, 228}}},
        {"BIR 8-bit, 3 channels",
         withSamples(fixtures::birHeader("99Y045:12:34:56:78", 3, 200, 0), 301),
         {{0, 4}, {74, 116}, {222, 228}}},
        {"position tag",
         withSamples(fixtures::tagHeader("H0145N125W", "99 045:12:34:56:**"), 200),
         {{0, 48}}},
    };
    return all;
}

void report(const char* sweep, size_t cases) {
    std::printf("[ sweep    ] %s: %zu cases\n", sweep, cases);
    ::testing::Test::RecordProperty("cases", static_cast<int>(cases));
}

TEST(Sweep, EveryPrefixOpensConsistentlyOrFailsWithAText) {
    size_t cases = 0;
    for (const Variant& v : variants()) {
        std::vector<size_t> lengths;
        // These lengths cross the end of the header at 256 and go on through the first few frames,
        // whole and partial.
        for (size_t n = 0; n <= 300; ++n)
            lengths.push_back(n);
        // For the 658-byte variant these are 329, 655, 657 and 658: cutting three bytes loses the
        // last whole frame, cutting one does not. In the shorter variants the half length repeats
        // one from the loop above.
        for (size_t n :
             {v.bytes.size() / 2, v.bytes.size() - 3, v.bytes.size() - 1, v.bytes.size()})
            lengths.push_back(n);
        for (size_t n : lengths) {
            const Bytes prefix(v.bytes.begin(), v.bytes.begin() + static_cast<long>(n));
            Opened opened;
            // An empty problem covers both a consistent opening and a known failure, so opened.ok
            // is checked separately.
            const std::string problem = checkFile(prefix, &opened);
            EXPECT_EQ(problem, "") << v.name << ", " << n << " bytes";
            // A whole header opens; anything shorter cannot.
            EXPECT_EQ(opened.ok, n >= 256) << v.name << ", " << n << " bytes: " << opened.error;
            ++cases;
        }
    }
    report("prefixes", cases);
}

TEST(Sweep, EveryHeaderByteSetToOddValuesOpensConsistentlyOrFails) {
    size_t cases = 0;
    for (const Variant& v : variants()) {
        Opened original;
        // The undamaged file must open, since its values are the baseline for the comparisons
        // below.
        ASSERT_EQ(checkFile(v.bytes, &original), "") << v.name;
        ASSERT_TRUE(original.ok) << v.name << ": " << original.error;
        for (size_t at = 0; at < 256; ++at) {
            bool interpreted = false;
            for (auto [begin, end] : v.interpreted)
                interpreted |= at >= begin && at < end;
            // The cast wraps 0xFF to 0x00. A value may equal another in the list or the byte
            // already there; the case still runs and counts.
            const unsigned char plusOne = static_cast<unsigned char>(v.bytes[at] + 1);
            const unsigned char values[] = {0x00, 0xFF, plusOne, ' ', '-', '9'};
            for (unsigned char value : values) {
                // A fresh copy each time keeps the damage to a single byte.
                Bytes changed = v.bytes;
                changed[at] = value;
                Opened opened;
                EXPECT_EQ(checkFile(changed, &opened), "")
                    << v.name << ", byte " << at << " = " << int{value};
                // A change to an interpreted byte may alter the values or stop the file opening,
                // so there only checkFile's consistency is required.
                if (!interpreted) {
                    EXPECT_EQ(opened, original) << v.name << ", byte " << at << " = " << int{value};
                }
                ++cases;
            }
        }
    }
    report("header bytes", cases);
}

} // namespace
