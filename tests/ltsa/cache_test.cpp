// Cache entries: their blobs read back as written at every level, damage found, stale or
// incomplete entries never used.
#include "analysis/ltsa/blob.h"
#include "analysis/ltsa/cache.h"
#include "analysis/ltsa/power_code.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace hs = haru;

namespace {

// Averages of a large transform, so that a few fill several pieces.
constexpr int kBigFft = 16384;
// Half the transform plus one gives 8193 bins, from 0 Hz to half the rate with both ends included.
// At two bytes a bin and 12 for start time and effort, a stored record takes 16398 bytes.
constexpr int kBigBins = kBigFft / 2 + 1;

// An owned copy of an average or block, kept so that what was written can be compared with what
// was read. The count defaults to 1, so three values are enough to describe a single average.
struct Made {
    double startTime;
    float effort;
    std::vector<float> power;
    uint32_t count = 1;
};

// The spectra are reproducible and differ between averages and bins. In average 1, bin 3 gets
// (7919 + 3) % 1000 = 922, so 1.922 × 2^-3 = 0.24025. Starts lie 5 s apart, and the last average
// has only 2.5 s of effort, as when a run ends early.
std::vector<Made> madeAverages(std::size_t count) {
    std::vector<Made> made;
    for (std::size_t a = 0; a < count; ++a) {
        std::vector<float> power(kBigBins);
        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] = float(std::ldexp(1.0 + double((a * 7919 + k) % 1000) / 1000, -int(k % 120)));
        power[0] = 0; // silence
        power[1] = std::numeric_limits<float>::denorm_min();
        // Just under 2^122: 64 such values add up to the largest float and 70 go past it, so the
        // expected means have to be summed in double.
        power[2] = std::numeric_limits<float>::max() / 64;
        made.push_back(
            {1045180800.0 + 5.0 * double(a), a + 1 == count ? 2.5f : 5.0f, std::move(power)});
    }
    return made;
}

// The blocks of a level, computed here: means in double of 8^level averages each, rounded to the
// cache's code.
std::vector<Made> blocksOf(const std::vector<Made>& averages, int level) {
    // Level 0 gives blocks of one average, which still pass through the rounding below, since the
    // cache stores codes at that level too.
    const std::size_t size = std::size_t(std::pow(8, level));
    std::vector<Made> blocks;
    for (std::size_t first = 0; first < averages.size(); first += size) {
        // The last block takes whatever is left. Of 70 averages at level 1, eight blocks hold 8
        // and the ninth holds 6.
        const std::size_t end = std::min(averages.size(), first + size);
        std::vector<double> sum(kBigBins);
        double effort = 0;
        for (std::size_t a = first; a < end; ++a) {
            for (std::size_t k = 0; k < sum.size(); ++k)
                sum[k] += averages[a].power[k];
            // Effort is added up, not averaged: that ninth block of 70 averages has 5 × 5 + 2.5 =
            // 27.5 s.
            effort += averages[a].effort;
        }
        std::vector<float> power(kBigBins);
        // The mean divides by the averages actually present, and a short last average weighs as
        // much as the others. Rounding happens once, on the mean of the unrounded values;
        // averaging values already rounded could end in a different code.
        for (std::size_t k = 0; k < sum.size(); ++k)
            power[k] = hs::roundedPower(float(sum[k] / double(end - first)));
        blocks.push_back({averages[first].startTime, float(effort), power, uint32_t(end - first)});
    }
    return blocks;
}

// 40000 frames at 8000 Hz are 5 s, in step with the spacing of the made averages and with the
// average named in the key's settings.
hs::LtsaGeometry bigGeometry() {
    return {8000, kBigFft, 40000};
}

// Only the dependency varies between keys made here. Path, file identity and settings stay the
// same, so entries with different dependencies land on the same blobs in a store.
hs::LtsaEntryKey keyOf(const std::string& dependency) {
    return {"/data/DEPLOY.001",
            {7, 42, 1000, 123456789},
            "ltsa 1 average=5 resolution=default channel=1",
            dependency};
}

// The writer needs the number of averages up front, then takes them in time order, and finish
// comes last. The first refusal ends the writing and leaves its text in the error.
bool write(hs::LtsaStore& store, const hs::LtsaEntryKey& key, const std::vector<Made>& made,
           std::string* error) {
    const hs::LtsaGeometry g = bigGeometry();
    hs::LtsaEntryWriter writer(store, key, g, made.size());
    for (const Made& m : made)
        if (!writer.add({m.startTime, m.effort, g.sampleRate, g.fft, m.power}, error)) return false;
    return writer.finish(error);
}

// Appends each average handed over to the caller's vector, copying its spectrum. What arrived
// before a failure stays there, which the test of stale entries counts on. The error text is
// dropped; only the problem reaches the caller.
hs::EntryLoad read(hs::LtsaStore& store, const hs::LtsaEntryKey& key, std::size_t count, int level,
                   std::vector<Made>* back, std::string* problem = nullptr) {
    std::string error;
    return hs::loadLtsaEntry(
        store, key, bigGeometry(), count, level,
        [back](const hs::LtsaAverage& a, std::string*) {
            back->push_back({a.startTime, a.effort, {a.power.begin(), a.power.end()}, a.count});
            return true;
        },
        &error, problem);
}

// Spectra are compared by their bytes, so even a difference in the last bit or in the sign of a
// zero counts. Both spectra must have the same number of bins, as only the first one's size is
// used.
bool same(const std::vector<Made>& a, const std::vector<Made>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].startTime != b[i].startTime || a[i].effort != b[i].effort ||
            a[i].count != b[i].count ||
            std::memcmp(a[i].power.data(), b[i].power.data(), 4 * a[i].power.size()) != 0)
            return false;
    return true;
}

TEST(LtsaCache, EntriesReadBackToTheBitAtEveryLevelInPiecesOfBoundedSize) {
    const std::size_t perPiece = hs::recordsPerPiece(kBigBins);
    ASSERT_EQ(perPiece, 15u);
    // The counts cover a single average, exactly one full piece, two full pieces with three
    // records over, and 70, which is more than the 64 of a level 2 block and so leaves a second,
    // short block there.
    for (const std::size_t count : {std::size_t(1), perPiece, 2 * perPiece + 3, std::size_t(70)}) {
        SCOPED_TRACE(count);
        hs::MemoryLtsaStore store;
        const auto key = keyOf("rate=8000 fft=16384 run_start=1045180800 first_frame=0");
        const auto made = madeAverages(count);
        std::string error;
        ASSERT_TRUE(write(store, key, made, &error)) << error;
        std::size_t pieces = 1; // the index
        for (int level = 0; level < hs::kLtsaLevels; ++level) {
            SCOPED_TRACE(level);
            const auto expected = blocksOf(made, level);
            // Division rounded up: 70 blocks at 15 a piece give (70 + 14) / 15 = 5 pieces. Levels
            // do not share pieces, so even a level with a single block adds one.
            pieces += (expected.size() + perPiece - 1) / perPiece;
            std::vector<Made> back;
            EXPECT_EQ(read(store, key, count, level, &back), hs::EntryLoad::Loaded);
            EXPECT_TRUE(same(back, expected));
        }
        // The exact number of blobs shows up a stray blob as well as a missing one, which reading
        // back alone would not.
        const auto contents = store.contents();
        EXPECT_EQ(contents.size(), pieces);
        for (const auto& [name, blob] : contents)
            EXPECT_LE(blob.size(), hs::kLtsaPieceBytes + hs::kLtsaHeaderSize) << name;
    }
}

TEST(LtsaCache, IndexAndPiecesAreLittleEndianWithTheirHeaderFirst) {
    // The digest's eight bytes all differ, so any swapped order would show.
    const auto index = hs::encodeIndex({0x0102030405060708, 2000, 16, 3, 6, "x"});
    // clang-format off
    const unsigned char expectedIndex[] = {
        'H', 'L', 'T', 'A', 2, 0, 0, 0,     // magic, version, an index
        8, 7, 6, 5, 4, 3, 2, 1,             // digest
        0, 0, 0, 0, 0, 0x40, 0x9f, 0x40,    // 2000 Hz
        16, 0, 0, 0,                        // fft
        3, 0, 0, 0, 0, 0, 0, 0,             // averages
        6, 0, 1, 0, 'x'};                   // levels, the text
    // clang-format on
    ASSERT_EQ(index.size(), sizeof expectedIndex);
    EXPECT_EQ(std::memcmp(index.data(), expectedIndex, sizeof expectedIndex), 0);

    hs::LtsaPieceEncoder encoder;
    // The last value, the number of records, is given as 0, yet the finished blob must say 1: the
    // encoder counts the records added to it.
    encoder.begin({0x0102030405060708, 2, 5, 2000, 16, 0});
    const std::vector<float> power(9, 1.0f);
    encoder.add({1.5, 5.0f, 2000, 16, power});
    const auto piece = encoder.finish();
    // clang-format off
    const unsigned char expectedPiece[] = {
        'H', 'L', 'T', 'A', 2, 0, 1, 0,     // magic, version, a piece
        8, 7, 6, 5, 4, 3, 2, 1,             // digest
        2, 0, 0, 0, 5, 0, 0, 0,             // level 2, piece 5
        0, 0, 0, 0, 0, 0x40, 0x9f, 0x40,    // 2000 Hz
        16, 0, 0, 0, 1, 0, 0, 0,            // fft, one record
        0, 0, 0, 0, 0, 0, 0xf8, 0x3f,       // 1.5 s
        0, 0, 0xa0, 0x40,                   // 5 s
        0, 0x7f};                           // the first bin, 1 (0x3f800000 >> 15)
    // clang-format on
    ASSERT_EQ(piece.size(), hs::kLtsaHeaderSize + 8 + 4 + 9 * 2);
    // Only the bytes up to the first bin are compared, 54 of 70; the size check above accounts for
    // the other eight bins.
    EXPECT_EQ(std::memcmp(piece.data(), expectedPiece, sizeof expectedPiece), 0);
}

TEST(LtsaPowerCode, EveryCodeReadsBackAsItselfAndValuesKeepWithinAHundredthOfADecibel) {
    // Every code of a finite value decodes to a value that encodes to it, in increasing order.
    float before = -1;
    // Starting from -1 lets code 0, which is silence, pass the strict comparison. Assertions stop
    // at the first bad code instead of reporting thousands.
    for (uint32_t code = 0; code <= hs::kMaxPowerCode; ++code) {
        const float value = hs::powerOfCode(uint16_t(code));
        ASSERT_TRUE(std::isfinite(value)) << code;
        ASSERT_GT(value, before) << code;
        ASSERT_EQ(hs::powerCode(value), code) << code;
        before = value;
    }
    struct Case {
        const char* name;
        uint32_t bits, roundedBits; // of the float32 value and of its rounding
    };
    // A code is the float's bits shifted right by 15, which keeps 8 bits of mantissa. One step is
    // therefore 0x8000 in the bits and half a step 0x4000. Ties go to the even code: 0x3f80c000
    // lies halfway between codes 0x7f01 and 0x7f02 and becomes 0x7f02, or 0x3f810000. Rounding the
    // largest float up would give infinity, so it goes down instead.
    const Case cases[] = {
        {"silence", 0, 0},
        {"one", 0x3f800000, 0x3f800000},
        {"under half a step rounds down", 0x3f803fff, 0x3f800000},
        {"half a step to the even code below", 0x3f804000, 0x3f800000},
        {"half a step to the even code above", 0x3f80c000, 0x3f810000},
        {"over half a step rounds up", 0x3f804001, 0x3f808000},
        {"a carry into the exponent", 0x3fffffff, 0x40000000},
        {"the largest float stays finite", 0x7f7fffff, 0x7f7f8000},
        {"the smallest subnormal", 0x00000001, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::bit_cast<uint32_t>(hs::roundedPower(std::bit_cast<float>(c.bits))),
                  c.roundedBits);
    }
    // Powers from about -360 to +300 dB re 1 FS²/Hz keep within 0.0085 dB.
    double worst = 0;
    for (int e = -120; e <= 100; e += 3)
        for (int i = 0; i < 997; ++i) {
            const auto power = float(std::ldexp(1 + i / 997.0, e));
            worst =
                std::max(worst, std::abs(10 * std::log10(double(hs::roundedPower(power)) / power)));
        }
    // The error is largest just above a power of two, where half a step is 1/512 of the value: 10
    // log10(1 + 1/512) = 0.00847 dB.
    EXPECT_LT(worst, 0.0085);
    EXPECT_GT(worst, 0.008); // the code does use all of its error
}

using Bytes = std::vector<unsigned char>;

TEST(LtsaCache, DamagedBlobsAreRefusedWithAText) {
    const Bytes index = hs::encodeIndex({1, 2000, 16, 3, 6, "dep"});
    hs::LtsaPieceEncoder encoder;
    encoder.begin({1, 0, 0, 2000, 16, 0});
    const std::vector<float> power(9, 1.0f);
    encoder.add({1.5, 5.0f, 2000, 16, power});
    const auto encoded = encoder.finish();
    const Bytes piece(encoded.begin(), encoded.end());
    struct Case {
        const char* name;
        bool isIndex;
        // A plain function pointer suffices because the damaging lambdas capture nothing.
        void (*damage)(Bytes&);
        const char* expected;
    };
    // Offsets follow the layouts tested above. In a piece the rate is at byte 24, the record count
    // at 36 and the effort at 48; in an index the transform size is at 24. Setting byte 27 to 0x40
    // thus adds 2^30 to 16, giving 1073741840, and 0xc0 in the effort's top byte turns 5 into -5.
    const Case cases[] = {
        {"short", false, [](Bytes& b) { b.resize(30); }, "a blob ends inside its header"},
        {"foreign", false, [](Bytes& b) { b[0] = 'X'; }, "does not begin with HLTA"},
        {"newer", true, [](Bytes& b) { b[4] = 3; }, "format version 3, not 2"},
        {"an index where a piece belongs", false, [](Bytes& b) { b[6] = 0; },
         "a piece is an index"},
        {"a piece where the index belongs", true, [](Bytes& b) { b[6] = 1; },
         "the index is a piece"},
        {"no rate", false, [](Bytes& b) { std::fill(b.begin() + 24, b.begin() + 32, 0); },
         "sample rate is not a positive number"},
        {"huge fft", true, [](Bytes& b) { b[27] = 0x40; }, "the transform size 1073741840 is out"},
        {"index text cut", true, [](Bytes& b) { b.pop_back(); }, "does not match its dependency"},
        {"truncated record", false, [](Bytes& b) { b.pop_back(); }, "does not match its 1 records"},
        {"more records claimed", false, [](Bytes& b) { b[36] = 2; },
         "does not match its 2 records"},
        {"power not a number", false,
         [](Bytes& b) {
             // The last two bytes are the last bin's code, low byte first. 0xff80 shifted left by
             // 15 is 0x7fc00000, a NaN.
             b[b.size() - 1] = 0xff;
             b[b.size() - 2] = 0x80;
         },
         "not a number"},
        {"power infinite", false,
         [](Bytes& b) {
             // Code 0xff00 stands for 0x7f800000, which is infinity.
             b[b.size() - 1] = 0xff;
             b[b.size() - 2] = 0x00;
         },
         "not a number"},
        {"negative effort", false, [](Bytes& b) { b[40 + 8 + 3] = 0xc0; }, "a negative value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one case's damage out of the next.
        Bytes bytes = c.isIndex ? index : piece;
        c.damage(bytes);
        std::string error;
        if (c.isIndex) {
            hs::LtsaIndex back;
            EXPECT_FALSE(hs::decodeIndex(bytes, &back, &error));
        } else {
            hs::LtsaPieceHeader back;
            // The callback accepts everything, so a refusal can only come from the decoder.
            EXPECT_FALSE(hs::decodePiece(
                bytes, &back, [](const hs::LtsaAverage&, std::string*) { return true; }, &error));
        }
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // prefix.
        EXPECT_EQ(error.rfind("The cached averages are damaged: ", 0), 0u) << error;
    }
}

TEST(LtsaCache, StaleOrIncompleteEntriesAreNeverUsed) {
    const std::size_t perPiece = hs::recordsPerPiece(kBigBins);
    const auto made = madeAverages(2 * perPiece + 1); // three pieces of averages
    const auto key = keyOf("first_frame=0");
    struct Case {
        const char* name;
        void (*change)(hs::MemoryLtsaStore&, hs::LtsaEntryKey& key, std::size_t& count);
        hs::EntryLoad expected;
        const char* problem;
    };
    // Blobs are found by path, file identity and settings, so changing one of the last two finds
    // nothing stored. The dependency is not part of that address: the index is found and then
    // refused for its text. Missing means that nothing was handed over and the caller can simply
    // compute; Broken means that averages had already been delivered when the damage appeared.
    const Case cases[] = {
        {"another place in the run",
         [](hs::MemoryLtsaStore&, hs::LtsaEntryKey& k, std::size_t&) {
             k.dependency = "first_frame=9";
         },
         hs::EntryLoad::Missing, "computed for other files or another place in the run"},
        {"another member",
         [](hs::MemoryLtsaStore&, hs::LtsaEntryKey& k, std::size_t&) { k.member.mtimeNs += 1; },
         hs::EntryLoad::Missing, "it is not stored"},
        {"other settings",
         [](hs::MemoryLtsaStore&, hs::LtsaEntryKey& k, std::size_t&) { k.settings += "x"; },
         hs::EntryLoad::Missing, "it is not stored"},
        {"other number of averages",
         [](hs::MemoryLtsaStore&, hs::LtsaEntryKey&, std::size_t& n) { n += 1; },
         hs::EntryLoad::Missing, "it holds other averages"},
        {"the first piece damaged",
         [](hs::MemoryLtsaStore& s, hs::LtsaEntryKey& k, std::size_t&) {
             s.put(k.path, k.member, hs::ltsaPieceName(k.settings, 0, 0), Bytes(10), nullptr);
         },
         hs::EntryLoad::Missing, "a blob ends inside its header"},
        {"a later piece damaged",
         [](hs::MemoryLtsaStore& s, hs::LtsaEntryKey& k, std::size_t&) {
             // The 31 averages fill pieces of 15, 15 and 1. Damage in piece 2 is met after 30
             // averages have been handed over, hence Broken.
             s.put(k.path, k.member, hs::ltsaPieceName(k.settings, 0, 2), Bytes(10), nullptr);
         },
         hs::EntryLoad::Broken, "a blob ends inside its header"},
        {"later pieces of another computation",
         [](hs::MemoryLtsaStore& s, hs::LtsaEntryKey& k, std::size_t& n) {
             // The index kept while the pieces are overwritten by an entry of other files.
             Bytes index;
             std::string error;
             s.get(k.path, k.member, hs::ltsaIndexName(k.settings), &index, &error);
             // The other key has the same address, so its write replaces both index and pieces.
             // Putting the saved index back afterwards leaves an index that matches the key over
             // pieces that do not.
             hs::LtsaEntryKey other = k;
             other.dependency = "first_frame=9";
             write(s, other, madeAverages(n), &error);
             s.put(k.path, k.member, hs::ltsaIndexName(k.settings), index, &error);
         },
         hs::EntryLoad::Missing, "piece 0 of level 0 does not belong to it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hs::MemoryLtsaStore store;
        std::string error;
        ASSERT_TRUE(write(store, key, made, &error)) << error;
        hs::LtsaEntryKey asked = key;
        std::size_t count = made.size();
        // The change comes after the writing and works on copies of the key and count, so the
        // entry itself was stored intact under the original key.
        c.change(store, asked, count);
        std::vector<Made> back;
        std::string problem;
        EXPECT_EQ(read(store, asked, count, 0, &back, &problem), c.expected);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        EXPECT_EQ(back.size(), c.expected == hs::EntryLoad::Broken ? 2 * perPiece : 0);
    }
}

} // namespace
