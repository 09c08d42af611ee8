// The catalogue: what it spares (files opened), what it drops (vanished and changed files, their
// analysis results), and what it does with a file in its place that is damaged, foreign or newer.
#include "deployment/catalog.h"
#include "deployment/found_files.h"
#include "deployment/scan.h"
#include "generator.h"
#include "support/fixtures.h"
#include "support/small_file_system.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using namespace deploymenttest;

// Runs scans of a small deployment against a catalogue and lets a test look at three things: the
// counts scan() returns, the timeline it leaves in last, and the messages gathered in notes.
// Recordings and catalogue lie in separate temporary directories, so the catalogue never counts
// among the files scanned. Notes pile up over scans; a test that counts them clears them first.
class CatalogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeStandardDeployment(data.path());
        settings.catalog = cache.file("haru/catalog.sqlite");
        settings.report = [this](const std::string& file, const std::string& text) {
            notes.push_back(file + ": " + text);
        };
    }
    // Each call replaces last, so a test that needs a member or a summary from an earlier scan
    // must copy it beforehand.
    haru::ScanStats scan() {
        haru::NoProgress quiet;
        haru::ScanStats stats;
        last = haru::scanDeployment({data.path()}, settings, quiet, &stats);
        return stats;
    }
    std::string summary() const { // what the timeline shows, to compare scans with
        std::string text;
        for (const haru::Member& m : last.members())
            text += m.path + " " + std::to_string(m.facts.startTime) + " " +
                    std::to_string(m.facts.frames) + "\n";
        for (const haru::Unreadable& u : last.unreadable())
            text += u.path + ": " + u.error + "\n";
        return text;
    }
    // Opens the same path the scans use, so a test can look at what they stored. A null result is
    // recorded as a failure but still returned.
    std::unique_ptr<haru::Catalog> openCatalog() {
        std::string error;
        auto catalog = haru::Catalog::open(settings.catalog, settings.report, &error);
        EXPECT_NE(catalog, nullptr) << error;
        return catalog;
    }

    fixtures::TempDir data, cache;
    haru::ScanSettings settings;
    std::vector<std::string> notes;
    haru::Deployment last;
};

constexpr size_t kFiles = 11; // nine recordings (one damaged), notes.txt and README

TEST_F(CatalogTest, OnlyWhatChangedIsOpenedAgain) {
    haru::ScanStats s = scan();
    EXPECT_EQ(s.files, kFiles);
    EXPECT_EQ(s.opened, kFiles);
    const std::string first = summary();
    s = scan();
    EXPECT_EQ(s.opened, 0u);
    EXPECT_EQ(s.fromCatalog, kFiles);
    EXPECT_EQ(summary(), first);

    // A new modification time, a new size, a new file under an old name, a file gone.
    const std::string touched = data.file("DEPLOY.001"), grown = data.file("DEPLOY.004"),
                      replaced = data.file("DEPLOY.007"), gone = data.file("notes.txt");
    // UTIME_OMIT leaves the access time alone. The second entry sets 1700000000 s and 123456789
    // ns, which the catalogue must give back below as the single number 1700000000123456789, with
    // no nanosecond lost.
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, touched.c_str(), times, 0), 0);
    // Four zero bytes are one more frame of two 16-bit channels, which takes the recording from
    // 10000 frames to 10001.
    std::ofstream(grown, std::ios::app) << std::string(4, '\0');
    // The rename puts the file of DEPLOY.005 under the name DEPLOY.007, and the next line writes a
    // new DEPLOY.005. Both names now lead to a file the catalogue does not know under them.
    ASSERT_EQ(std::rename(data.file("DEPLOY.005").c_str(), replaced.c_str()), 0);
    writeRecordings(data.path(), {{"DEPLOY.005", 46.20, 1000, 2, 10000}});
    std::filesystem::remove(gone);
    s = scan();
    EXPECT_EQ(s.files, kFiles - 1);
    // The four are DEPLOY.001 (touched), DEPLOY.004 (grown), DEPLOY.005 (written anew) and
    // DEPLOY.007 (replaced). The removed notes.txt lowers the number of files but opens nothing.
    EXPECT_EQ(s.opened, 4u);                           // DEPLOY.005 is new too
    EXPECT_EQ(last.members()[3].facts.frames, 10001u); // DEPLOY.004 grew by a frame
    EXPECT_TRUE(notes.empty());

    const auto catalog = openCatalog();
    std::optional<haru::CatalogEntry> entry;
    std::string error;
    // find() succeeds for a path without an entry and leaves entry empty; false would mean the
    // lookup itself failed.
    ASSERT_TRUE(catalog->find(haru::absolutePath(gone), &entry, &error)) << error;
    EXPECT_FALSE(entry) << "a vanished file is forgotten";
    ASSERT_TRUE(catalog->find(haru::absolutePath(touched), &entry, &error)) << error;
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->identity.mtimeNs, 1700000000123456789);

    // A header rewritten in place, its size and modification time set back: the change of the
    // inode tells.
    const std::string rewritten = data.file("DEPLOY.002");
    // Must be taken before the write, which moves the modification time.
    struct stat before {};
    ASSERT_EQ(::stat(rewritten.c_str(), &before), 0);
    const double startBefore = last.members()[1].facts.startTime;
    const fixtures::Bytes header = fixtures::birHeader("103 045:01:00:00:00", 1, 1000, 2);
    const int fd = ::open(rewritten.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Overwrites the header at offset 0 without truncating, so the size stays as it was.
    ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), ssize_t(header.size()));
    // futimens can restore the access and modification times but not the change time, which the
    // kernel advances itself. That is the one trace left of the rewrite.
    const timespec kept[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, kept), 0);
    ::close(fd);
    s = scan();
    EXPECT_EQ(s.opened, 1u);
    // Looked up by path, because a new start time may give the member another place in the order.
    const auto moved = std::find_if(last.members().begin(), last.members().end(),
                                    [&](const haru::Member& m) { return m.path == rewritten; });
    ASSERT_NE(moved, last.members().end());
    EXPECT_NE(moved->facts.startTime, startBefore);
    // The new header says year 103 (2003), day 045, 01:00:00, which is 14 February 2003 at 01:00
    // UTC, or 1045184400 seconds after 1970.
    EXPECT_EQ(moved->facts.startTime, 1045184400.0);
}

TEST_F(CatalogTest, AnalysisResultsHoldWhileTheFileStaysTheSame) {
    scan();
    // A copy, since the later scan replaces last while the old identity is still needed.
    const haru::Member member = last.members()[0];
    const std::string path = last.catalogPathOf(member);
    EXPECT_EQ(path, haru::absolutePath(member.path));
    auto catalog = openCatalog();
    std::string error;
    // The zero in the middle and the 255 show that a result is kept as raw bytes, not as text that
    // would end at the zero.
    const std::vector<unsigned char> value = {1, 2, 3, 0, 255};
    ASSERT_TRUE(catalog->putResult(path, member.identity, "ltsa fft=1024", value, &error)) << error;
    std::optional<std::vector<unsigned char>> got;
    ASSERT_TRUE(catalog->result(path, member.identity, "ltsa fft=1024", &got, &error)) << error;
    EXPECT_EQ(got, value);
    // A key never stored is no error: the call succeeds and clears got, which still held the value
    // from the lookup before.
    ASSERT_TRUE(catalog->result(path, member.identity, "ltsa fft=2048", &got, &error));
    EXPECT_FALSE(got);

    // A result for an identity the catalogue does not hold is refused.
    haru::FileIdentity other = member.identity;
    other.size += 1;
    EXPECT_FALSE(catalog->putResult(path, other, "ltsa fft=1024", value, &error));
    EXPECT_NE(error.find("no entry for the file as it is now"), std::string::npos) << error;

    // Once the file changes and is scanned again, its results are gone.
    catalog.reset();
    std::ofstream(member.path, std::ios::app) << std::string(4, '\0');
    scan();
    catalog = openCatalog();
    // Asked under both identities: the old one must no longer find the result, and the new one
    // must not inherit it.
    ASSERT_TRUE(catalog->result(path, member.identity, "ltsa fft=1024", &got, &error));
    EXPECT_FALSE(got);
    ASSERT_TRUE(catalog->result(path, last.members()[0].identity, "ltsa fft=1024", &got, &error));
    EXPECT_FALSE(got);
}

// Writes `bytes` at the catalogue's path.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Changes a database behind the catalogue's back. sqlite3_open creates the file when there is
// none, which the cases with another program's database rely on. A failed ASSERT here leaves only
// this helper, not the test that called it.
void sql(const std::string& path, const char* statement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST_F(CatalogTest, ADamagedOrOlderCatalogueIsRebuiltAndReportedOnce) {
    scan();
    const std::string expected = summary();
    const std::string catalogue = settings.catalog;
    // A catalogue of many entries, cut after its first pages or overwritten after them.
    const auto spoilPages = [&](bool cut) {
        std::filesystem::remove(catalogue);
        auto catalog = openCatalog();
        std::vector<std::pair<std::string, haru::CatalogEntry>> entries;
        // Enough rows to spread the tables far beyond the three pages that are kept, so the damage
        // hits pages in use.
        for (int i = 0; i < 2000; ++i)
            entries.push_back({data.path() + "/padding" + std::to_string(i) + ".001",
                               {{1, 2, 3, 4}, haru::EntryKind::Other, {}, "x"}});
        std::string error;
        ASSERT_TRUE(catalog->store(entries, &error)) << error;
        // The catalogue is closed before its file is damaged, so no open connection can write over
        // the damage or hold back pages not yet in the file.
        catalog.reset();
        // The first 12288 bytes stay intact, and with them the SQLite header at the start of the
        // file. The file is therefore still taken for a haru catalogue and found damaged only
        // further in.
        constexpr size_t kKept = 3 * 4096;
        if (cut) {
            std::filesystem::resize_file(catalogue, kKept);
            return;
        }
        const size_t size = std::filesystem::file_size(catalogue);
        // Opening for both reading and writing keeps the content; output alone would truncate the
        // file.
        std::fstream file(catalogue, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(kKept);
        file << std::string(size - kKept, '\x5a');
    };
    const struct {
        const char* what;
        std::function<void()> spoil;
        const char* note;
    } cases[] = {
        {"cut short", [&] { spoilPages(true); }, "database disk image is malformed"},
        {"overwritten inside", [&] { spoilPages(false); }, "database disk image is malformed"},
        {"an older schema", [&] { sql(catalogue, "PRAGMA user_version = 1"); },
         "an older schema (1)"},
    };
    // The cases build on one another: the older schema is set on the sound catalogue that the case
    // before left rebuilt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        notes.clear();
        haru::ScanStats s = scan();
        EXPECT_EQ(summary(), expected);
        EXPECT_EQ(s.opened, kFiles);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
        EXPECT_NE(notes[0].find("rebuilt as an empty catalogue"), std::string::npos) << notes[0];
        notes.clear();
        // The second scan shows that the rebuilt catalogue was also filled again: nothing is
        // opened and nothing is reported.
        s = scan();
        EXPECT_EQ(s.opened, 0u);
        EXPECT_TRUE(notes.empty()) << notes[0];
    }
}

// Whatever else lies at the catalogue's path is refused before anything is opened, created or
// locked beside it, and the scan goes on without a catalogue.
TEST_F(CatalogTest, AFileThatIsNotAHaruCatalogueIsLeftAsItIs) {
    // This scan still uses the ordinary catalogue; its summary is what every scan without one must
    // match.
    scan();
    const std::string expected = summary();
    const std::string catalogue = cache.file("elsewhere/not-a-catalogue");
    settings.catalog = catalogue;
    std::filesystem::create_directories(cache.file("elsewhere"));
    // The text is part of the message expected. The files that are not databases range from 12
    // bytes, shorter than an SQLite header, to a whole recording. The database with only
    // user_version = 7 has no tables, so it must be told apart without any. Opening a FIFO for
    // reading would block until a writer came, so a scan that tried would hang here.
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"not an SQLite database", [&] { writeBytes(catalogue, "field notes\n"); }},
        {"not an SQLite database",
         [&] { std::filesystem::copy_file(data.file("DEPLOY.001"), catalogue); }},
        {"not an SQLite database", [&] { writeBytes(catalogue, std::string(5000, 'x')); }},
        {"another program's SQLite database",
         [&] { sql(catalogue, "CREATE TABLE songs (title TEXT); PRAGMA user_version = 4;"); }},
        {"another program's SQLite database", [&] { sql(catalogue, "PRAGMA user_version = 7"); }},
        {"not a regular file", [&] { ASSERT_EQ(::mkfifo(catalogue.c_str(), 0600), 0); }},
        {"not a regular file",
         [&] {
             // A device node like /dev/null's, where one may be made.
             if (::mknod(catalogue.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
                 // Making a device node usually needs privileges; without them the case repeats
                 // the FIFO, which gives the same message.
                 ASSERT_EQ(::mkfifo(catalogue.c_str(), 0600), 0);
             }
         }},
        {"a directory", [&] { std::filesystem::create_directory(catalogue); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(cache.file("elsewhere"));
        std::filesystem::create_directories(cache.file("elsewhere"));
        c.make();
        const std::vector<std::string> names = fixtures::namesIn(cache.file("elsewhere"));
        struct stat info {};
        // lstat describes the entry itself and never opens it, so it also works for the FIFO and
        // the device.
        ASSERT_EQ(::lstat(catalogue.c_str(), &info), 0);
        // Only a regular file is read; reading the FIFO would block the test.
        const fixtures::Bytes bytes =
            S_ISREG(info.st_mode) ? fixtures::readFile(catalogue) : fixtures::Bytes{};
        // The second pass shows that the first left nothing behind that changes the outcome.
        for (int pass = 0; pass < 2; ++pass) {
            notes.clear();
            const haru::ScanStats s = scan();
            EXPECT_EQ(summary(), expected);
            EXPECT_EQ(s.opened, kFiles);
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_EQ(notes[0], catalogue + ": Not a haru catalogue (" + c.what +
                                    "): nothing was changed. Going on without the catalogue.");
            // The scan used none, and says why, so that nothing else is kept beside it.
            EXPECT_EQ(s.catalog, "");
            EXPECT_EQ(s.catalogRefusal,
                      std::string("Not a haru catalogue (") + c.what + "): nothing was changed.");
        }
        // Catches journals, locks or temporary files created next to the foreign file, which
        // comparing its own bytes would miss.
        EXPECT_EQ(fixtures::namesIn(cache.file("elsewhere")), names) << "nothing beside it";
        struct stat after {};
        ASSERT_EQ(::lstat(catalogue.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, info.st_mode);
        if (S_ISREG(info.st_mode)) {
            EXPECT_EQ(fixtures::readFile(catalogue), bytes);
        }
    }
    // An empty file, as one haru created and had not written yet, becomes the catalogue.
    std::filesystem::remove_all(cache.file("elsewhere"));
    std::filesystem::create_directories(cache.file("elsewhere"));
    writeBytes(catalogue, "");
    notes.clear();
    // The path returned in the stats says the catalogue was used, unlike the empty one of a
    // refusal. The scan after it opens nothing, so the entries were really stored.
    EXPECT_EQ(scan().catalog, catalogue);
    EXPECT_TRUE(notes.empty()) << notes[0];
    const haru::ScanStats s = scan();
    EXPECT_EQ(s.opened, 0u);
    EXPECT_EQ(s.catalogRefusal, "");
}

// On a file system mounted read-only, the catalogue is read (and nothing is written there).
TEST_F(CatalogTest, ACatalogueOnAReadOnlyFileSystemIsRead) {
    fixtures::SmallFileSystem small(8 << 20);
    // Where such a file system cannot be mounted, the test is skipped with the reason instead of
    // failing.
    if (!small.ok()) GTEST_SKIP() << small.why();
    settings.catalog = small.file("haru/catalog.sqlite");
    scan();
    const std::string expected = summary();
    // Listed before the remount, to compare with at the end: reading the catalogue must add no
    // file to its directory.
    const std::vector<std::string> names = fixtures::namesIn(small.file("haru"));
    ASSERT_TRUE(small.remount(true)) << small.why();
    notes.clear();
    haru::ScanStats s = scan();
    EXPECT_TRUE(notes.empty()) << notes[0];
    // Nothing opened means the entries were found, so the catalogue was really read and not just
    // passed over in silence.
    EXPECT_EQ(s.opened, 0u);
    EXPECT_EQ(summary(), expected);
    // A changed file is read and not stored; the catalogue says it cannot be written.
    std::ofstream(data.file("DEPLOY.004"), std::ios::app) << std::string(4, '\0');
    s = scan();
    // The recordings lie on another, writable file system, so the one that grew is opened and read
    // as usual; only storing it fails, with a single note.
    EXPECT_EQ(s.opened, 1u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("The catalogue is not updated."), std::string::npos) << notes[0];
    EXPECT_EQ(fixtures::namesIn(small.file("haru")), names);
    ASSERT_TRUE(small.remount(false)) << small.why();
}

TEST_F(CatalogTest, ACatalogueOfANewerSchemaIsLeftAlone) {
    scan();
    sql(settings.catalog, "PRAGMA user_version = 99");
    // Taken after the version is set, so that the comparison at the end covers both the direct
    // open and the scan.
    const fixtures::Bytes before = fixtures::readFile(settings.catalog);
    std::string error;
    EXPECT_EQ(haru::Catalog::open(settings.catalog, settings.report, &error), nullptr);
    EXPECT_NE(error.find("written by a newer haru (schema 99; this one knows schema " +
                         std::to_string(haru::kCatalogSchemaVersion) + ")"),
              std::string::npos)
        << error;
    // The direct open above was given the same report function, so the list is emptied to count
    // the scan's notes alone.
    notes.clear();
    const haru::ScanStats s = scan();
    EXPECT_EQ(s.opened, kFiles);
    // Nine recordings less the damaged one: the timeline is complete without a catalogue.
    EXPECT_EQ(last.members().size(), 8u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("Going on without the catalogue"), std::string::npos) << notes[0];
    EXPECT_EQ(fixtures::readFile(settings.catalog), before);
}

TEST_F(CatalogTest, ACatalogueThatKeptTheAveragesInsideIsRebuiltAndSaysSo) {
    // Catalogues of the schema that kept long-term averages as results of the files: the note
    // names the averages dropped, and only when there were some.
    const std::string rebuilt = " inside it; they were dropped and the catalogue was rebuilt as an "
                                "empty catalogue (haru ltsa computes the averages again into the "
                                "store beside it).";
    const struct {
        const char* averages; // rows of the old result table
        std::string note;
    } cases[] = {
        {"INSERT INTO result SELECT path, 'ltsa 1 average=5 level=0', zeroblob(300000) FROM file",
         "The catalogue was made by an older haru, which kept the long-term averages of " +
             std::to_string(kFiles) + " files" + rebuilt},
        {"INSERT INTO result SELECT path, 'ltsa 1 average=5 level=0', zeroblob(300000) FROM file "
         "LIMIT 1",
         "The catalogue was made by an older haru, which kept the long-term averages of 1 file" +
             rebuilt},
        {"", "The catalogue was made by an older haru; it was rebuilt as an empty catalogue."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        // The -wal and -shm files go with the database; a log left from the case before would not
        // belong to the new one.
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(settings.catalog + suffix);
        scan();
        const std::string expected = summary();
        // Turns a catalogue just written into one of schema 2, which had neither the store_file
        // table nor a change time for each file.
        sql(settings.catalog, "DROP TABLE store_file; ALTER TABLE file DROP COLUMN ctime_ns; "
                              "PRAGMA user_version = 2");
        // The empty text of the last case is a valid statement list that does nothing, so no
        // averages are stored.
        sql(settings.catalog, c.averages);
        // Moves the logged pages into the main file and empties the log. Without it the size taken
        // next could leave out the rows just inserted.
        sql(settings.catalog, "PRAGMA wal_checkpoint(TRUNCATE)");
        const auto before = std::filesystem::file_size(settings.catalog);
        notes.clear();
        const haru::ScanStats s = scan();
        EXPECT_EQ(s.opened, kFiles); // its identities knew no change time
        EXPECT_EQ(summary(), expected);
        EXPECT_EQ(notes, std::vector<std::string>{settings.catalog + ": " + c.note});
        // With averages the old file holds at least 300000 bytes for each row, 3.3 million for all
        // 11 files, and rebuilding must give that space back. With none there is nothing sure to
        // shrink.
        if (*c.averages) {
            EXPECT_LT(std::filesystem::file_size(settings.catalog), before);
        }
        notes.clear();
        scan();
        EXPECT_TRUE(notes.empty());
    }
}

// A catalogue of the schema without change times keeps its rows, which are read again once.
TEST_F(CatalogTest, ACatalogueWithoutChangeTimesGainsThemInPlace) {
    scan();
    const std::string expected = summary();
    // Makes a catalogue of schema 3, with both tables there but no change time in either.
    sql(settings.catalog, "ALTER TABLE file DROP COLUMN ctime_ns; ALTER TABLE store_file DROP "
                          "COLUMN ctime_ns; PRAGMA user_version = 3");
    notes.clear();
    // A row without a change time cannot vouch for its file, so every file is opened once. The
    // missing note tells this apart from a rebuild, and the last scan shows that the times were
    // stored.
    EXPECT_EQ(scan().opened, kFiles);
    EXPECT_TRUE(notes.empty()) << notes[0];
    EXPECT_EQ(summary(), expected);
    EXPECT_EQ(scan().opened, 0u);
}

TEST_F(CatalogTest, ACatalogueThatCannotBeCreatedIsReportedAndTheScanGoesOn) {
    fixtures::writeFile(cache.file("haru"), {'x'}); // a file where its directory should be
    const haru::ScanStats s = scan();
    // The eight readable recordings are all there: losing the catalogue costs time, not results.
    EXPECT_EQ(last.members().size(), 8u);
    EXPECT_EQ(s.opened, kFiles);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("Going on without the catalogue"), std::string::npos) << notes[0];
}

TEST(CatalogPath, FollowsTheEnvironment) {
    // A null stands for a variable that is not set. HARU_CATALOG is taken as it is and wins over
    // the others; a relative XDG_CACHE_HOME is passed over in favour of HOME.
    const struct {
        const char *catalog, *cache, *home, *expected;
    } cases[] = {
        {"/c/cat.sqlite", "/x", "/h", "/c/cat.sqlite"},
        {nullptr, "/x", "/h", "/x/haru/catalog.sqlite"},
        {nullptr, "relative", "/h", "/h/.cache/haru/catalog.sqlite"},
        {nullptr, nullptr, "/h", "/h/.cache/haru/catalog.sqlite"},
    };
    const char* names[] = {"HARU_CATALOG", "XDG_CACHE_HOME", "HOME"};
    // The values are copied into strings because a pointer from getenv may no longer hold once
    // setenv has changed the variable.
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names)
        saved.push_back(std::getenv(name) ? std::optional<std::string>(std::getenv(name))
                                          : std::nullopt);
    const auto set = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    for (const auto& c : cases) {
        set("HARU_CATALOG", c.catalog);
        set("XDG_CACHE_HOME", c.cache);
        set("HOME", c.home);
        // EXPECT and not ASSERT, so that a mismatch still reaches the loop that restores the
        // environment for the tests that follow in this process.
        EXPECT_EQ(haru::defaultCatalogPath(), c.expected);
    }
    for (size_t i = 0; i < std::size(names); ++i)
        set(names[i], saved[i] ? saved[i]->c_str() : nullptr);
}

} // namespace
