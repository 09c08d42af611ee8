// The store's entries: read back as written at every level and window, their bytes on disk,
// damage found, stale or incomplete entries never used, a killed writer leaving nothing readable
// and two processes filling one entry computing it once.
#include "analysis/ltsa/blocks.h"
#include "analysis/ltsa/power_code.h"
#include "store/entry_file.h"
#include "store/fill.h"
#include "store/ltsa_store.h"
#include "support/ltsa_store_dir.h"

#include "recordings.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hs = haru;

namespace {

// Averages of a large transform, so that a few fill several pieces.
constexpr int kBigFft = 16384;
// 8193 bins, from 0 Hz up to and including half the sample rate.
constexpr int kBigBins = kBigFft / 2 + 1;

// One average or block held in memory, to compare what was written with what comes back. The count
// is the number of averages it covers, 1 for an average itself.
struct Made {
    double startTime;
    float effort;
    std::vector<float> power;
    uint32_t count = 1;
};

// Averages 5 s apart whose powers differ by average and bin: a factor from 1 to 1.999 times a
// power of two from 2^0 down to 2^-119. Average 1 has (7919 + 3) % 1000 = 922 at bin 3, which
// gives 1.922 / 8. The last average has half the effort of the others, so efforts must be kept per
// record.
std::vector<Made> madeAverages(std::size_t count) {
    std::vector<Made> made;
    for (std::size_t a = 0; a < count; ++a) {
        std::vector<float> power(kBigBins);
        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] = float(std::ldexp(1.0 + double((a * 7919 + k) % 1000) / 1000, -int(k % 120)));
        power[0] = 0; // silence
        power[1] = std::numeric_limits<float>::denorm_min();
        // Up to 64 of these add up without exceeding the largest float.
        power[2] = std::numeric_limits<float>::max() / 64;
        made.push_back(
            {1045180800.0 + 5.0 * double(a), a + 1 == count ? 2.5f : 5.0f, std::move(power)});
    }
    return made;
}

// The blocks of a level, computed here: means in double of 8^level averages each, rounded to the
// cache's code.
std::vector<Made> blocksOf(const std::vector<Made>& averages, int level) {
    // Level 0 has blocks of one average, so it only rounds. 70 averages make 9 blocks at level 1,
    // the last of 6, and 2 at level 2, of 64 and 6.
    const std::size_t size = std::size_t(std::pow(8, level));
    std::vector<Made> blocks;
    for (std::size_t first = 0; first < averages.size(); first += size) {
        const std::size_t end = std::min(averages.size(), first + size);
        std::vector<double> sum(kBigBins);
        double effort = 0;
        for (std::size_t a = first; a < end; ++a) {
            for (std::size_t k = 0; k < sum.size(); ++k)
                sum[k] += averages[a].power[k];
            effort += averages[a].effort;
        }
        std::vector<float> power(kBigBins);
        // Averages weigh the same whatever their effort, and a short last block divides by the
        // averages it has, not by size. Rounding to the code comes once, after the mean.
        for (std::size_t k = 0; k < sum.size(); ++k)
            power[k] = hs::roundedPower(float(sum[k] / double(end - first)));
        blocks.push_back({averages[first].startTime, float(effort), power, uint32_t(end - first)});
    }
    return blocks;
}

// 40000 / 8000 is the 5 s by which madeAverages spaces its averages, so the two must change
// together.
hs::LtsaGeometry bigGeometry() {
    return {8000, kBigFft, 40000};
}

// The path, member identity and settings stay fixed and only the dependency is chosen here; a test
// that needs another member alters the returned key.
hs::LtsaEntryKey keyOf(const std::string& dependency) {
    return {"/data/DEPLOY.001",
            {7, 42, 1000, 123456789},
            "ltsa 1 average=5 resolution=default channel=1",
            dependency};
}

// Stores the averages as one entry, in the order given. The writer is told their number up front,
// and finish() is reached only if each add() succeeded; otherwise the writer goes away unfinished.
bool write(hs::LtsaStore& store, const hs::LtsaEntryKey& key, const std::vector<Made>& made,
           std::string* error) {
    const hs::LtsaGeometry g = bigGeometry();
    hs::LtsaEntryWriter writer(store, key, g, made.size());
    for (const Made& m : made)
        if (!writer.add({m.startTime, m.effort, g.sampleRate, g.fft, m.power}, error)) return false;
    return writer.finish(error);
}

// Appends to back what the store delivers for one level, so back should start empty. The defaults
// of from and to are minus and plus infinity, which takes in the whole entry. The error text is
// dropped; problem receives the reason why an entry was not used.
hs::EntryLoad read(hs::LtsaStore& store, const hs::LtsaEntryKey& key, std::size_t count, int level,
                   std::vector<Made>* back, std::string* problem = nullptr,
                   double from = -1.0 / 0.0, double to = 1.0 / 0.0) {
    std::string error;
    return hs::loadLtsaEntry(
        store, key, bigGeometry(), count, level,
        [back](const hs::LtsaAverage& a, std::string*) {
            back->push_back({a.startTime, a.effort, {a.power.begin(), a.power.end()}, a.count});
            return true;
        },
        &error, problem, from, to);
}

// Powers are compared as bytes, so 0 and -0 count as different. The length compared is that of a,
// so the power vectors of b must be at least as long.
bool same(const std::vector<Made>& a, const std::vector<Made>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].startTime != b[i].startTime || a[i].effort != b[i].effort ||
            a[i].count != b[i].count ||
            std::memcmp(a[i].power.data(), b[i].power.data(), 4 * a[i].power.size()) != 0)
            return false;
    return true;
}

using Bytes = fixtures::Bytes;

TEST(LtsaStore, EntriesReadBackToTheBitAtEveryLevelInPiecesOfBoundedSize) {
    const std::size_t perPiece = hs::recordsPerPiece(kBigBins);
    // The counts below rest on this size: a single average, exactly one full piece, 33 averages in
    // three pieces (15, 15 and 3) and 70 in five.
    ASSERT_EQ(perPiece, 15u);
    for (const std::size_t count : {std::size_t(1), perPiece, 2 * perPiece + 3, std::size_t(70)}) {
        SCOPED_TRACE(count);
        fixtures::StoreDir dir;
        const auto key = keyOf("rate=8000 fft=16384 run_start=1045180800 first_frame=0");
        const auto made = madeAverages(count);
        std::string error;
        ASSERT_TRUE(write(dir.store(), key, made, &error)) << error;
        std::size_t pieces = 0;
        for (int level = 0; level < hs::kLtsaLevels; ++level) {
            SCOPED_TRACE(level);
            // Stored powers are rounded, so even level 0 is compared with blocksOf and not with
            // the averages as written.
            const auto expected = blocksOf(made, level);
            // No piece spans two levels: 70 averages take 5 pieces at level 0, and their 9 blocks
            // at level 1 take another.
            pieces += (expected.size() + perPiece - 1) / perPiece;
            std::vector<Made> back;
            EXPECT_EQ(read(dir.store(), key, count, level, &back), hs::EntryLoad::Loaded);
            EXPECT_TRUE(same(back, expected));
        }
        // One file, named after the key, whose pieces hold at most a piece's worth of records.
        const auto contents = dir.contents();
        ASSERT_EQ(contents.size(), 1u);
        EXPECT_EQ(contents.begin()->first, hs::LtsaStore::fileOf(key));
        hs::EntryHeader header;
        ASSERT_TRUE(hs::decodeEntryHeader(contents.begin()->second, &header, &error)) << error;
        EXPECT_EQ(header.pieces.size(), pieces);
        for (const hs::PieceEntry& piece : header.pieces)
            EXPECT_LE(piece.records, perPiece);
    }
}

// A piece that overlaps the window is delivered whole, including its averages that lie outside the
// window.
TEST(LtsaStore, AWindowReadsThePiecesThatReachIntoIt) {
    const std::size_t perPiece = hs::recordsPerPiece(kBigBins);
    fixtures::StoreDir dir;
    const auto key = keyOf("first_frame=0");
    const auto made = madeAverages(5 * perPiece); // five pieces of averages of 5 s
    std::string error;
    ASSERT_TRUE(write(dir.store(), key, made, &error)) << error;
    // A piece lasts 15 * 5 = 75 s, so the third covers 150 to 225 s, and the window from 151 to
    // 152 s brings back averages 30 to 44.
    const double t0 = made.front().startTime, piece = 5.0 * double(perPiece);
    struct Case {
        const char* name;
        double from, to;        // from the first average's start
        std::size_t first, end; // the averages delivered
    };
    const Case cases[] = {
        {"inside the third piece", 2 * piece + 1, 2 * piece + 2, 2 * perPiece, 3 * perPiece},
        {"the second and third", 2 * piece - 1, 2 * piece + 1, perPiece, 3 * perPiece},
        {"ending where the second begins", 0, piece, 0, perPiece},
        {"before the recordings", -100, -1, 0, 0},
        {"everything", -1e9, 1e9, 0, 5 * perPiece},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Made> back;
        // A window that no piece reaches still counts as Loaded, with nothing delivered. One that
        // ends at 75 s, exactly where the second piece begins, does not bring that piece.
        ASSERT_EQ(read(dir.store(), key, made.size(), 0, &back, nullptr, t0 + c.from, t0 + c.to),
                  hs::EntryLoad::Loaded);
        const auto stored = blocksOf(made, 0);
        EXPECT_TRUE(same(back, {stored.begin() + std::ptrdiff_t(c.first),
                                stored.begin() + std::ptrdiff_t(c.end)}));
    }
}

// Compares the encoded header with bytes written out by hand, so a change of field order, width or
// byte order fails here even if encoder and decoder still agree with each other.
TEST(LtsaStore, TheHeaderIsLittleEndianWithItsKeyAndTableOfPieces) {
    hs::EntryHeader header;
    header.sampleRate = 2000;
    header.fft = 16;
    header.levels = 6;
    header.averages = 3;
    header.key = "k";
    // The offset of 97 equals the header length expected below, so this piece would begin right
    // where the header ends.
    header.pieces.push_back({2, 5, 100, 97, 1.5, 6.5});
    const Bytes bytes = hs::encodeEntryHeader(header);
    // clang-format off
    const unsigned char expected[] = {
        'H', 'A', 'R', 'U', 'L', 'T', 'S', 'A',
        1, 0, 0, 0, 97, 0, 0, 0,             // version, header bytes
        0, 0, 0, 0, 0, 0x40, 0x9f, 0x40,     // 2000 Hz
        16, 0, 0, 0, 6, 0, 0, 0,             // fft, levels
        3, 0, 0, 0, 0, 0, 0, 0,              // averages
        1, 0, 0, 0, 1, 0, 0, 0};             // pieces, key bytes
    // Times are stored as the bits of a double, low byte first: 1.5 is 0x3ff8000000000000 and 6.5
    // is 0x401a000000000000.
    const unsigned char expectedPiece[] = {
        2, 0, 0, 0, 5, 0, 0, 0,              // level 2, five records
        100, 0, 0, 0, 0, 0, 0, 0,            // compressed bytes
        97, 0, 0, 0, 0, 0, 0, 0,             // offset
        0, 0, 0, 0, 0, 0, 0xf8, 0x3f,        // from 1.5 s
        0, 0, 0, 0, 0, 0, 0x1a, 0x40};       // to 6.5 s
    // clang-format on
    ASSERT_EQ(bytes.size(), hs::kEntryFixedBytes + 1 + hs::kPieceEntryBytes);
    EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof expected), 0);
    // The key follows the fixed part and the table follows the key, with no padding between them.
    EXPECT_EQ(bytes[hs::kEntryFixedBytes], 'k');
    EXPECT_EQ(
        std::memcmp(bytes.data() + hs::kEntryFixedBytes + 1, expectedPiece, sizeof expectedPiece),
        0);
    hs::EntryHeader back;
    std::string error;
    ASSERT_TRUE(hs::decodeEntryHeader(bytes, &back, &error)) << error;
    EXPECT_EQ(back.key, "k");
    EXPECT_EQ(back.pieces[0].offset, 97u);
}

TEST(LtsaPowerCode, EveryCodeReadsBackAsItselfAndValuesKeepWithinAHundredthOfADecibel) {
    // Every code of a finite value decodes to a value that encodes to it, in increasing order.
    float before = -1;
    // The counter is wider than the 16-bit code, so it can pass the largest code and end the loop
    // whatever that code is.
    for (uint32_t code = 0; code <= hs::kMaxPowerCode; ++code) {
        const float value = hs::powerOfCode(uint16_t(code));
        ASSERT_TRUE(std::isfinite(value)) << code;
        // The comparison is strict, and starting from -1 lets a first value of 0 pass.
        ASSERT_GT(value, before) << code;
        ASSERT_EQ(hs::powerCode(value), code) << code;
        before = value;
    }
    struct Case {
        const char* name;
        uint32_t bits, roundedBits; // of the float32 value and of its rounding
    };
    // Codes lie 0x8000 apart in the bits of a float, which is 1/256 at the value 1. 0x3f804000 is
    // halfway between 0x3f800000 and 0x3f808000 and goes down to the even code, while 0x3f80c000
    // goes up to one. Plain rounding would turn 0x7f7fffff into 0x7f800000, which is infinity, so
    // that value stays at the largest finite code.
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
    // With 997 values per power of two, about four fall on each of the 256 steps, so some come
    // close to the halfway points where the error is largest.
    for (int e = -120; e <= 100; e += 3)
        for (int i = 0; i < 997; ++i) {
            const auto power = float(std::ldexp(1 + i / 997.0, e));
            worst =
                std::max(worst, std::abs(10 * std::log10(double(hs::roundedPower(power)) / power)));
        }
    // Half a step is at most 1/512 of the value, and 10 * log10(1 + 1/512) is about 0.00847 dB,
    // just under the limit.
    EXPECT_LT(worst, 0.0085);
    EXPECT_GT(worst, 0.008); // the code does use all of its error
}

// The entry's file as written, changed, and what reading it then says.
TEST(LtsaStore, DamagedOrStaleEntriesAreNeverUsed) {
    const std::size_t perPiece = hs::recordsPerPiece(kBigBins);
    // 31 averages: two full pieces of 15 and a third with a single one.
    const auto made = madeAverages(2 * perPiece + 1); // three pieces of averages
    const auto key = keyOf("first_frame=0");
    struct Case {
        const char* name;
        // Changes the file's bytes (or the key asked with, or the number of averages).
        void (*change)(Bytes& file, const hs::EntryHeader& header, hs::LtsaEntryKey& key,
                       std::size_t& count);
        // Missing where the fault shows before anything is delivered, Broken where records have
        // already gone to the callback.
        hs::EntryLoad expected;
        const char* problem;
    };
    const Case cases[] = {
        {"another place in the run, copied to its name",
         [](Bytes&, const hs::EntryHeader&, hs::LtsaEntryKey& k, std::size_t&) {
             // The bytes stay as written and only the key asked with differs, so the entry must be
             // refused by the key it holds.
             k.dependency = "first_frame=9";
         },
         hs::EntryLoad::Missing, "computed for other files or another place in the run"},
        {"another member",
         [](Bytes&, const hs::EntryHeader&, hs::LtsaEntryKey& k, std::size_t&) {
             // A single nanosecond is enough to make it another member.
             k.member.mtimeNs += 1;
         },
         hs::EntryLoad::Missing, "computed for other files"},
        {"other number of averages",
         [](Bytes&, const hs::EntryHeader&, hs::LtsaEntryKey&, std::size_t& n) { n += 1; },
         hs::EntryLoad::Missing, "it holds other averages"},
        {"empty",
         [](Bytes& b, const hs::EntryHeader&, hs::LtsaEntryKey&, std::size_t&) { b.clear(); },
         hs::EntryLoad::Missing, "the file ends inside its header"},
        {"cut inside the header",
         [](Bytes& b, const hs::EntryHeader& h, hs::LtsaEntryKey&, std::size_t&) {
             b.resize(h.bytes() - 1);
         },
         hs::EntryLoad::Missing, "the file ends inside its header"},
        {"foreign",
         [](Bytes& b, const hs::EntryHeader&, hs::LtsaEntryKey&, std::size_t&) { b[0] = 'X'; },
         hs::EntryLoad::Missing, "does not begin with HARULTSA"},
        {"newer",
         [](Bytes& b, const hs::EntryHeader&, hs::LtsaEntryKey&, std::size_t&) { b[8] = 2; },
         hs::EntryLoad::Missing, "format version 2, not 1"},
        {"a header byte changed",
         [](Bytes& b, const hs::EntryHeader&, hs::LtsaEntryKey&, std::size_t&) { b[60] ^= 1; },
         hs::EntryLoad::Missing, "the header's digest does not match it"},
        {"the first piece damaged",
         [](Bytes& b, const hs::EntryHeader& h, hs::LtsaEntryKey&, std::size_t&) {
             // The header is intact, so this fault shows only when the piece is decompressed. It
             // is the first piece, so nothing has been delivered yet.
             b[h.pieces[0].offset + h.pieces[0].bytes / 2] ^= 0x55;
         },
         hs::EntryLoad::Missing, "a piece cannot be decompressed"},
        {"a later piece damaged",
         [](Bytes& b, const hs::EntryHeader& h, hs::LtsaEntryKey&, std::size_t&) {
             // Pieces 0 and 1 are delivered before this one is reached, hence Broken and not
             // Missing.
             b[h.pieces[2].offset + h.pieces[2].bytes / 2] ^= 0x55;
         },
         hs::EntryLoad::Broken, "a piece cannot be decompressed"},
        {"cut inside the pieces",
         [](Bytes& b, const hs::EntryHeader& h, hs::LtsaEntryKey&, std::size_t&) {
             // The header stays whole and ten bytes of the third piece remain.
             b.resize(h.pieces[2].offset + 10);
         },
         hs::EntryLoad::Broken, "piece 2 of level 0 is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::StoreDir dir;
        std::string error;
        ASSERT_TRUE(write(dir.store(), key, made, &error)) << error;
        Bytes file = fixtures::readFile(dir.store().pathOf(key));
        hs::EntryHeader header;
        ASSERT_TRUE(hs::decodeEntryHeader(file, &header, &error)) << error;
        // The case changes copies, so the next one starts again from the same key and count.
        hs::LtsaEntryKey asked = key;
        std::size_t count = made.size();
        c.change(file, header, asked, count);
        // A changed key may name a directory that does not exist yet. The file is placed where the
        // store will look for the key asked with, so its content decides; with an unchanged key
        // this overwrites the entry just written.
        std::filesystem::create_directories(
            std::filesystem::path(dir.store().pathOf(asked)).parent_path());
        fixtures::writeFile(dir.store().pathOf(asked), file);
        std::vector<Made> back;
        std::string problem;
        EXPECT_EQ(read(dir.store(), asked, count, 0, &back, &problem), c.expected);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        // A Broken entry has delivered its first two pieces, 30 averages, before the fault.
        EXPECT_EQ(back.size(), c.expected == hs::EntryLoad::Broken ? 2 * perPiece : 0);
    }
    // Without a file the answer is Missing too, and only the problem text tells this from a
    // damaged entry.
    fixtures::StoreDir empty;
    std::vector<Made> back;
    std::string problem;
    EXPECT_EQ(read(empty.store(), key, made.size(), 0, &back, &problem), hs::EntryLoad::Missing);
    EXPECT_EQ(problem, "it is not stored");
}

// A day at 32 Hz whose reads are slowed down (the first one by `first`, each by `each`), so
// that writers of its entry meet.
struct SlowDay {
    // One member of 86400 * 32 = 2764800 frames, with noise of RMS 300 and no tones.
    ltsa_test::Recordings recordings{{{ltsa_test::kFirstDay, 32, ltsa_test::days(1, 32), 300, {}}}};
    // Wraps the generated reader in one that sleeps before it reads. The result still reads
    // through recordings, so the SlowDay must outlive it.
    hs::ChannelRun run(std::chrono::milliseconds first, std::chrono::microseconds each) {
        hs::ChannelRun run = recordings.runs().front();
        const hs::RunReader read = run.read;
        // Shared, so that copies of the reader use one flag and the long delay comes once among
        // them. After a fork each process has a flag of its own.
        auto begun = std::make_shared<bool>(false);
        run.read = [=](uint64_t frame, float* dst, std::size_t n, std::string* error) {
            std::this_thread::sleep_for(*begun ? each : std::chrono::microseconds(first));
            *begun = true;
            return read(frame, dst, n, error);
        };
        return run;
    }
};

TEST(LtsaStore, AKilledWriterLeavesNothingReadableAndTheNextOneWritesTheEntry) {
    SlowDay day;
    const hs::ChannelRun run =
        day.run(std::chrono::milliseconds(0), std::chrono::microseconds(1000));
    hs::LtsaSettings settings;
    settings.average = 60;
    hs::LtsaGeometry geometry;
    std::string error;
    ASSERT_TRUE(hs::ltsaGeometry(settings, 32, &geometry, &error));
    // The parent works out the key before it forks, so that it knows which directory to watch and
    // which entry to ask for.
    const hs::MemberSpan span = hs::memberSpan(geometry, run, 0);
    const hs::LtsaEntryKey key = hs::ltsaEntryKey(settings, geometry, run, span);
    const uint64_t averages = span.endAverage - span.firstAverage;
    fixtures::StoreDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string text;
        // The child then leaves by _exit, which skips destructors and exit handlers: the store
        // directory is the parent's to clean up, and the child must not run on into the rest of
        // the test.
        hs::updateLtsaEntry(run, 0, settings, dir.store(), &text);
        ::_exit(0);
    }
    // Killed while it writes: its temporary file is there, the entry is not.
    const std::string entryDirectory = std::filesystem::path(dir.store().pathOf(key)).parent_path();
    // The directory appears once the child starts on the entry, so it serves as the signal. The
    // wait is bounded at 2000 rounds of about 1 ms.
    for (int i = 0; i < 2000 && !std::filesystem::exists(entryDirectory); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The directory exists before the file in it; the extra time lets the writer open its
    // temporary file, while the 1 ms per read keeps it from finishing early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Fails if the child ended by itself before the signal, as the checks below would then say
    // nothing about a killed writer.
    ASSERT_TRUE(WIFSIGNALED(status));
    std::size_t temporaries = 0;
    // Temporary files are told by a leading dot. SIGKILL cannot be caught, so the writer had no
    // chance to remove its own.
    for (const auto& e : std::filesystem::directory_iterator(entryDirectory))
        temporaries += e.path().filename().string().rfind('.', 0) == 0 ? 1 : 0;
    EXPECT_EQ(temporaries, 1u);
    std::string problem;
    EXPECT_EQ(hs::loadLtsaEntry(dir.store(), key, geometry, averages, 0, {}, &error, &problem),
              hs::EntryLoad::Missing);
    EXPECT_EQ(problem, "it is not stored");
    bool computed = false;
    // This run has no delays but the same samples and identities, so it fills the same key. The
    // computed flag shows that the entry was made here and not found, despite the temporary file
    // left behind.
    ASSERT_TRUE(hs::updateLtsaEntry(day.recordings.runs().front(), 0, settings, dir.store(), &error,
                                    &computed))
        << error;
    EXPECT_TRUE(computed);
    EXPECT_EQ(hs::loadLtsaEntry(dir.store(), key, geometry, averages, 0, {}, &error),
              hs::EntryLoad::Loaded);
}

// Both children are forked before either is waited for, and the first read of each takes 300 ms,
// so their work overlaps. One has to end up with the other's entry instead of computing its own.
TEST(LtsaStore, TwoProcessesFillingOneMembersEntryComputeItOnce) {
    SlowDay day;
    const hs::ChannelRun run =
        day.run(std::chrono::milliseconds(300), std::chrono::microseconds(0));
    hs::LtsaSettings settings;
    settings.average = 60;
    fixtures::StoreDir dir;
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string text;
            bool computed = false;
            // The exit code carries the result, since the processes share no variables: 0 for
            // computed, 1 for found, 2 for failed.
            const bool ok = hs::updateLtsaEntry(run, 0, settings, dir.store(), &text, &computed);
            ::_exit(!ok ? 2 : computed ? 0 : 1);
        }
        children.push_back(child);
    }
    int computedBy = 0, foundBy = 0;
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        // An exit code of 2 adds to neither count, so a failed child shows up as a sum that falls
        // short below.
        ASSERT_TRUE(WIFEXITED(status));
        (WEXITSTATUS(status) == 0 ? computedBy : foundBy) += WEXITSTATUS(status) <= 1 ? 1 : 0;
    }
    // Which child computes is left open; only the totals are fixed.
    EXPECT_EQ(computedBy, 1);
    EXPECT_EQ(foundBy, 1);
    EXPECT_EQ(dir.contents().size(), 1u);
}

} // namespace
