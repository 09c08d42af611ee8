// Cache entries: their blobs read back as written, damage found, and their keys following every
// file an entry depends on.
#include "analysis/ltsa/blob.h"
#include "analysis/ltsa/cache.h"
#include "analysis/ltsa/entry_key.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace hs = haru;

namespace {

// Averages of a large transform, so that a few fill several pieces.
constexpr int kBigFft = 65536;
constexpr int kBigBins = kBigFft / 2 + 1;

struct Made {
    double startTime;
    float effort;
    std::vector<float> power;
};

std::vector<Made> madeAverages(std::size_t count) {
    std::vector<Made> made;
    for (std::size_t a = 0; a < count; ++a) {
        std::vector<float> power(kBigBins);
        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] = float(std::ldexp(1.0 + double((a * 7919 + k) % 1000) / 1000, -int(k % 120)));
        power[0] = 0; // silence
        power[1] = std::numeric_limits<float>::denorm_min();
        power[2] = std::numeric_limits<float>::max();
        made.push_back({1045180800.0 + 0.01 * double(a) + 3600.0 * double(a),
                        a == count - 1 ? 2.5f : 5.0f, std::move(power)});
    }
    return made;
}

hs::LtsaGeometry bigGeometry() {
    return {8000, kBigFft, 40000 * 8.0};
}

hs::LtsaEntryKey keyOf(const std::string& dependency) {
    return {{7, 42, 1000, 123456789}, "ltsa 1 average=5 resolution=default channel=1", dependency};
}

bool write(hs::LtsaStore& store, const hs::LtsaEntryKey& key, const std::vector<Made>& made,
           std::string* error) {
    const hs::LtsaGeometry g = bigGeometry();
    hs::LtsaEntryWriter writer(store, key, g, made.size());
    for (const Made& m : made)
        if (!writer.add({m.startTime, m.effort, g.sampleRate, g.fft, m.power}, error)) return false;
    return writer.finish(error);
}

hs::EntryLoad read(hs::LtsaStore& store, const hs::LtsaEntryKey& key, std::size_t count,
                   std::vector<Made>* back, std::string* problem = nullptr) {
    std::string error;
    return hs::loadLtsaEntry(
        store, key, bigGeometry(), count,
        [back](const hs::LtsaAverage& a, std::string*) {
            back->push_back({a.startTime, a.effort, {a.power.begin(), a.power.end()}});
            return true;
        },
        &error, problem);
}

bool same(const std::vector<Made>& a, const std::vector<Made>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].startTime != b[i].startTime || a[i].effort != b[i].effort ||
            std::memcmp(a[i].power.data(), b[i].power.data(), 4 * a[i].power.size()) != 0)
            return false;
    return true;
}

TEST(LtsaCache, EntriesReadBackToTheBitInPiecesOfBoundedSize) {
    const std::size_t perPiece = hs::averagesPerPiece(kBigBins);
    ASSERT_EQ(perPiece, 7u);
    for (const std::size_t count : {std::size_t(0), std::size_t(1), perPiece, 2 * perPiece + 3}) {
        SCOPED_TRACE(count);
        hs::MemoryLtsaStore store;
        const auto key = keyOf("rate=8000 fft=65536 run_start=1045180800 first_frame=0");
        const auto made = madeAverages(count);
        std::string error;
        ASSERT_TRUE(write(store, key, made, &error)) << error;
        const auto contents = store.contents();
        EXPECT_EQ(contents.size(), std::max<std::size_t>(1, (count + perPiece - 1) / perPiece));
        for (const auto& [name, blob] : contents)
            EXPECT_LE(blob.size(), hs::kLtsaPieceBytes + hs::kLtsaPieceHeaderSize + 200) << name;
        std::vector<Made> back;
        EXPECT_EQ(read(store, key, count, &back), hs::EntryLoad::Loaded);
        EXPECT_TRUE(same(back, made));
    }
}

TEST(LtsaCache, PiecesAreLittleEndianWithTheirHeaderFirst) {
    hs::LtsaPieceEncoder encoder;
    const hs::LtsaPieceHeader header{hs::dependencyDigest("x"), 0, 1, 2000, 16, 0, "x"};
    encoder.begin(header);
    const std::vector<float> power(9, 1.0f);
    encoder.add({1.5, 5.0f, 2000, 16, power});
    const auto bytes = encoder.finish();
    ASSERT_EQ(bytes.size(), hs::kLtsaPieceHeaderSize + 4 + 1 + 8 + 4 + 9 * 4);
    const unsigned char start[] = {'H', 'L', 'T', 'A', 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), start, sizeof start), 0);
    // Piece 0 of 1, 2000 Hz as float64, fft 16, one average, then the text's length and "x".
    const unsigned char middle[] = {0,    0,  0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x9f,
                                    0x40, 16, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'x'};
    EXPECT_EQ(std::memcmp(bytes.data() + 16, middle, sizeof middle), 0);
    // The average: 1.5 as float64, 5 as float32, then the bins.
    const unsigned char average[] = {0, 0, 0,    0,    0, 0, 0xf8, 0x3f,
                                     0, 0, 0xa0, 0x40, 0, 0, 0x80, 0x3f};
    EXPECT_EQ(std::memcmp(bytes.data() + 45, average, sizeof average), 0);
}

TEST(LtsaCache, DamagedPiecesAreRefusedWithAText) {
    hs::LtsaPieceEncoder encoder;
    hs::LtsaPieceHeader header;
    header.sampleRate = 2000;
    header.fft = 16;
    header.dependency = "dep";
    encoder.begin(header);
    const std::vector<float> power(9, 1.0f);
    encoder.add({1.5, 5.0f, 2000, 16, power});
    const auto good = encoder.finish();
    const std::vector<unsigned char> piece(good.begin(), good.end());
    struct Case {
        const char* name;
        void (*damage)(std::vector<unsigned char>&);
        const char* expected;
    };
    const Case cases[] = {
        {"short header", [](std::vector<unsigned char>& b) { b.resize(30); },
         "a piece ends inside its header"},
        {"foreign", [](std::vector<unsigned char>& b) { b[0] = 'X'; }, "does not begin with HLTA"},
        {"newer", [](std::vector<unsigned char>& b) { b[4] = 2; }, "format version 2, not 1"},
        {"piece beyond the count", [](std::vector<unsigned char>& b) { b[16] = 1; },
         "beyond the piece count"},
        {"no rate",
         [](std::vector<unsigned char>& b) { std::fill(b.begin() + 24, b.begin() + 32, 0); },
         "sample rate is not a positive number"},
        {"huge fft", [](std::vector<unsigned char>& b) { b[35] = 0x40; }, "is out of range"},
        {"truncated average", [](std::vector<unsigned char>& b) { b.pop_back(); },
         "does not match its 1 averages"},
        {"more averages claimed", [](std::vector<unsigned char>& b) { b[36] = 2; },
         "does not match its 2 averages"},
        {"text runs past the end", [](std::vector<unsigned char>& b) { b[42] = 0xff; },
         "ends inside its dependency text"},
        {"power not a number",
         [](std::vector<unsigned char>& b) { b[b.size() - 1] = 0x7f, b[b.size() - 2] = 0xc0; },
         "not a number"},
        {"negative effort", [](std::vector<unsigned char>& b) { b[47 + 8 + 3] = 0xc0; },
         "not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = piece;
        c.damage(bytes);
        hs::LtsaPieceHeader back;
        std::string error;
        EXPECT_FALSE(hs::decodePiece(
            bytes, &back, [](const hs::LtsaAverage&, std::string*) { return true; }, &error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_EQ(error.rfind("The cached averages are damaged: ", 0), 0u) << error;
    }
}

TEST(LtsaCache, StaleOrIncompleteEntriesAreNeverUsed) {
    const std::size_t perPiece = hs::averagesPerPiece(kBigBins);
    const auto made = madeAverages(2 * perPiece + 1); // three pieces
    const auto key = keyOf("first_frame=0");
    struct Case {
        const char* name;
        void (*change)(hs::MemoryLtsaStore&, hs::LtsaEntryKey& key, std::size_t& count);
        hs::EntryLoad expected;
        const char* problem;
    };
    const Case cases[] = {
        {"another place in the run",
         [](hs::MemoryLtsaStore&, hs::LtsaEntryKey& k, std::size_t&) {
             k.dependency = "first_frame=9";
         },
         hs::EntryLoad::Missing, "computed for other files or another place in the run"},
        {"another member",
         [](hs::MemoryLtsaStore&, hs::LtsaEntryKey& k, std::size_t&) { k.member.mtimeNs += 1; },
         hs::EntryLoad::Missing, "piece 0 is not stored"},
        {"other settings",
         [](hs::MemoryLtsaStore&, hs::LtsaEntryKey& k, std::size_t&) { k.settings += "x"; },
         hs::EntryLoad::Missing, "piece 0 is not stored"},
        {"other number of averages",
         [](hs::MemoryLtsaStore&, hs::LtsaEntryKey&, std::size_t& n) {
             n += hs::averagesPerPiece(kBigBins);
         },
         hs::EntryLoad::Missing, "piece 0 does not belong to it"},
        {"a later piece missing",
         [](hs::MemoryLtsaStore& s, hs::LtsaEntryKey& k, std::size_t&) {
             s.put(k.member, hs::ltsaPieceName(k.settings, 2), std::vector<unsigned char>(10),
                   nullptr);
         },
         hs::EntryLoad::Broken, "a piece ends inside its header"},
        {"later pieces of another computation",
         [](hs::MemoryLtsaStore& s, hs::LtsaEntryKey& k, std::size_t& n) {
             // Piece 0 kept while the others are overwritten by an entry of other files.
             std::vector<unsigned char> first;
             std::string error;
             s.get(k.member, hs::ltsaPieceName(k.settings, 0), &first, &error);
             hs::LtsaEntryKey other = k;
             other.dependency = "first_frame=9";
             write(s, other, madeAverages(n), &error);
             s.put(k.member, hs::ltsaPieceName(k.settings, 0), first, &error);
         },
         hs::EntryLoad::Broken, "piece 1 does not belong to it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hs::MemoryLtsaStore store;
        std::string error;
        ASSERT_TRUE(write(store, key, made, &error)) << error;
        hs::LtsaEntryKey asked = key;
        std::size_t count = made.size();
        c.change(store, asked, count);
        std::vector<Made> back;
        std::string problem;
        EXPECT_EQ(read(store, asked, count, &back, &problem), c.expected);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        if (c.expected == hs::EntryLoad::Missing) {
            EXPECT_TRUE(back.empty());
        }
    }
}

} // namespace
