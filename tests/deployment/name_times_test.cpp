// Deployments of any format with start times from metadata or file names: members of HaruII, WAV
// and FLAC mixed in one folder, ordered by their times; members without one listed, never
// dropped; a name's time against the metadata's; and the catalogue, which keeps recordings
// without a start time so that a name's time needs no opening.
#include "generator.h"

#include "deployment/catalog.h"
#include "recordings/time_text.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <sqlite3.h>
#include <vector>

namespace {

using namespace deploymenttest;

// One channel of 1000 frames at 1000 Hz; with a bext chunk or a date string when given.
void writeOther(const std::string& path, int format, const char* date = nullptr,
                const char* originationTime = nullptr) {
    SF_INFO info{};
    info.samplerate = 1000;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    if (originationTime) {
        SF_BROADCAST_INFO bext{};
        std::memcpy(bext.origination_date, date, 10);
        std::memcpy(bext.origination_time, originationTime, 8);
        sf_command(f, SFC_SET_BROADCAST_INFO, &bext, sizeof bext);
    } else if (date) {
        sf_set_string(f, SF_STR_DATE, date);
    }
    std::vector<short> frames(1000, 100);
    sf_writef_short(f, frames.data(), 1000);
    sf_close(f);
}

class NameTimes : public ::testing::Test {
  protected:
    void SetUp() override {
        writeRecordings(data.path(), {{"DEPLOY.001", 0, 1000, 1, 1000}});
        // 2003-02-14 00:00:01: named, no metadata; and the FLAC copy's time in its metadata
        writeOther(data.file("20030214_000001.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        writeOther(data.file("rec_20030214_000002.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                   "2003-02-14T00:00:02.50Z");
        writeOther(data.file("20030214_000009.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, "2003-02-14",
                   "00:00:04"); // its bext chunk and its name disagree
        writeOther(data.file("untimed.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        settings.report = [this](const std::string& file, const std::string& text) {
            notes.push_back(file + ": " + text);
        };
    }
    haru::ScanStats scan(const std::string& nameTime, bool preferName = false) {
        std::string error;
        settings.nameTimes = *haru::nameTimePatterns(nameTime, &error);
        settings.preferNameTime = preferName;
        notes.clear();
        haru::NoProgress quiet;
        haru::ScanStats stats;
        last = haru::scanDeployment({data.path()}, settings, quiet, &stats);
        return stats;
    }
    // "name start" of each member in time order.
    std::vector<std::string> order() const {
        std::vector<std::string> names;
        for (const haru::Member& m : last.members())
            names.push_back(m.path.substr(m.path.rfind('/') + 1) + " " +
                            haru::formatUtc(m.facts.startTime));
        return names;
    }
    fixtures::TempDir data, cache;
    haru::ScanSettings settings;
    std::vector<std::string> notes;
    haru::Deployment last;
};

TEST_F(NameTimes, WithoutNameTimesOnlyMetadataPlacesMembers) {
    scan("");
    EXPECT_EQ(order(), (std::vector<std::string>{
                           "DEPLOY.001 2003-02-14 00:00:00.00 UTC",
                           "rec_20030214_000002.flac 2003-02-14 00:00:02.50 UTC",
                           "20030214_000009.wav 2003-02-14 00:00:04.00 UTC",
                       }));
    ASSERT_EQ(last.unreadable().size(), 2u);
    for (const haru::Unreadable& u : last.unreadable()) {
        EXPECT_TRUE(u.noStartTime) << u.path;
        EXPECT_EQ(u.error, "no start time: its metadata gives none; give the pattern of its name "
                           "with --name-time PATTERN, or --name-time auto")
            << u.path;
    }
    EXPECT_TRUE(notes.empty()) << notes[0];
}

TEST_F(NameTimes, NamesPlaceTheRestAndTheMetadataComesFirst) {
    for (const char* pattern : {"*%Y%m%d_%H%M%S", "auto"}) {
        SCOPED_TRACE(pattern);
        scan(pattern);
        EXPECT_EQ(order(), (std::vector<std::string>{
                               "DEPLOY.001 2003-02-14 00:00:00.00 UTC",
                               "20030214_000001.wav 2003-02-14 00:00:01.00 UTC",
                               "rec_20030214_000002.flac 2003-02-14 00:00:02.50 UTC",
                               "20030214_000009.wav 2003-02-14 00:00:04.00 UTC",
                           }));
        ASSERT_EQ(last.unreadable().size(), 1u);
        EXPECT_TRUE(last.unreadable()[0].error.starts_with("no start time: its metadata gives "
                                                           "none; its name "))
            << last.unreadable()[0].error;
        const std::string disagreeing =
            data.file("20030214_000009.wav") +
            ": Its metadata gives 2003-02-14 00:00:04.00 UTC and its name 2003-02-14 00:00:09.00 "
            "UTC; the metadata's is used (give --prefer-name-time for the name's).";
        EXPECT_NE(std::find(notes.begin(), notes.end(), disagreeing), notes.end());
    }
    // --name-time auto says which convention read the names.
    EXPECT_NE(std::find(notes.begin(), notes.end(),
                        ": Start times read from the names of 1 file by *%Y%m%d_%H%M%S*."),
              notes.end());

    scan("*%Y%m%d_%H%M%S", true);
    EXPECT_EQ(order().back(), "20030214_000009.wav 2003-02-14 00:00:09.00 UTC");
}

TEST_F(NameTimes, TheCatalogueKeepsMembersWithoutAStartTime) {
    settings.catalog = cache.file("catalog.sqlite");
    EXPECT_EQ(scan("").opened, 5u);
    const haru::ScanStats named = scan("auto");
    EXPECT_EQ(named.opened, 0u);
    EXPECT_EQ(last.members().size(), 4u);

    // A catalogue of the schema that read recordings through the modules alone kept the WAV and
    // FLAC files as no recordings: it is brought up to date, and those files are read again.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(settings.catalog.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(
            db,
            "UPDATE file SET kind = 2, type = NULL WHERE CAST(path AS TEXT) NOT LIKE '%DEPLOY%'; "
            "PRAGMA user_version = 4",
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    const haru::ScanStats upgraded = scan("auto");
    EXPECT_EQ(upgraded.opened, 4u);
    EXPECT_EQ(upgraded.fromCatalog, 1u);
    EXPECT_EQ(last.members().size(), 4u);
}

} // namespace
