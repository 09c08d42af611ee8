// The selections' SQLite file: what is stored comes back after the file is opened again, changes
// reach only the selection named, bad selections and foreign files are refused with the reason.
#include "selections/selection_store.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "support/fixtures.h"

namespace {

using haru::Selection;

// Builds a valid selection, from 20 to 200 Hz, that tests change in one point. The id and the
// channel keep their defaults; the store gives the id when the selection is added.
Selection box(double begin, double end, const char* label) {
    Selection s;
    s.begin = begin;
    s.end = end;
    s.lowFreq = 20;
    s.highFreq = 200;
    s.annotation = label;
    return s;
}

TEST(SelectionStore, KeepsWhatItWasGivenAcrossOpenings) {
    fixtures::TempDir dir;
    // The directories deep/down are not made by the test, so open() has to make them.
    const std::string path = dir.file("deep/down/site07.sqlite");
    std::string error;
    // The first selection begins about 100 seconds after the second, so the order by id and the
    // order by beginning differ and list() shows which one it uses.
    std::vector<Selection> added = {box(1045180900, 1045180910, "blue whale"),
                                    box(1045180800.25, 1045180801.5, "fin ")};
    added[1].channel = 2;
    added[1].extra = {{"Species", "Balaenoptera physalus"}, {"Score", "0.93"}};
    {
        auto store = haru::SelectionStore::open(path, &error);
        ASSERT_TRUE(store) << error;
        ASSERT_TRUE(store->add(added, &error)) << error;
        // add() writes the new ids into the caller's vector; the update below needs them to name
        // its row.
        EXPECT_EQ(added[0].id, 1);
        EXPECT_EQ(added[1].id, 2);
        Selection changed = added[0];
        changed.annotation = "blue whale, D call";
        changed.highFreq = 90;
        bool found = false;
        ASSERT_TRUE(store->update(changed, true, &found, &error)) << error;
        EXPECT_TRUE(found);
        // An id that the store does not hold is no error: update() and remove() return true and
        // report it through found. A caller must look at both.
        changed.id = 99;
        ASSERT_TRUE(store->update(changed, true, &found, &error)) << error;
        EXPECT_FALSE(found);
        ASSERT_TRUE(store->remove(99, &found, &error)) << error;
        EXPECT_FALSE(found);
    }
    // The first store went out of scope with its block, so what is listed now was read from the
    // file.
    auto store = haru::SelectionStore::open(path, &error);
    ASSERT_TRUE(store) << error;
    std::vector<Selection> listed;
    ASSERT_TRUE(store->list(&listed, &error)) << error;
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, 2) << "in order of their beginnings";
    EXPECT_EQ(listed[0].begin, 1045180800.25);
    EXPECT_EQ(listed[0].channel, 2u);
    EXPECT_EQ(listed[0].annotation, "fin ");
    EXPECT_EQ(listed[0].extra, added[1].extra);
    EXPECT_EQ(listed[1].annotation, "blue whale, D call");
    EXPECT_EQ(listed[1].highFreq, 90);
    std::size_t count = 0;
    // A selection counts as held only if more than its times agree: the third has the times of
    // listed[1] but another label and highest frequency, so it is added.
    ASSERT_TRUE(haru::addMissing(
        *store, {listed[1], listed[1], box(1045180900, 1045180910, "B call")}, &count, &error))
        << error;
    EXPECT_EQ(count, 1u) << "only the one the store does not hold, once";
    bool found = false;
    ASSERT_TRUE(store->remove(2, &found, &error)) << error;
    EXPECT_TRUE(found);
    ASSERT_TRUE(store->list(&listed, &error)) << error;
    // Two were held, addMissing() added one and remove() took one away.
    EXPECT_EQ(listed.size(), 2u);
}

TEST(SelectionStore, RefusesSelectionsThatAreNoBoxAndStoresNoneOfABatchWithOne) {
    fixtures::TempDir dir;
    std::string error;
    auto store = haru::SelectionStore::open(dir.file("s.sqlite"), &error);
    ASSERT_TRUE(store) << error;
    // Each case starts from a good selection, 100 to 101 s, and spoils one thing, so the message
    // can come from that alone.
    const auto with = [](auto change) {
        Selection s = box(100, 101, "x");
        change(s);
        return s;
    };
    // The limits are strict: a selection whose end equals its beginning, or whose highest
    // frequency equals its lowest of 20 Hz, is refused. A beginning of 1e12 also lies after the
    // end, but its message shows that the range is checked before the order.
    const struct {
        Selection s;
        const char* error;
    } cases[] = {
        {with([](Selection& s) { s.end = 100; }),
         "The selection's beginning, 1970-01-01 00:01:40.00 UTC, is not before its end, "
         "1970-01-01 00:01:40.00 UTC."},
        {with([](Selection& s) { s.begin = 1e12; }),
         "The selection's beginning is not a time from 0000 to 9999 (seconds since 1970)."},
        {with([](Selection& s) { s.lowFreq = -1; }),
         "The selection's lowest frequency -1 Hz is not a frequency of 0 Hz or more."},
        {with([](Selection& s) { s.highFreq = 20; }),
         "The selection's lowest frequency 20 Hz is not below its highest 20 Hz."},
        {with([](Selection& s) { s.channel = 0; }),
         "The selection's channel 0 is not from 1 to 65535."},
        {with([](Selection& s) { s.annotation.assign(5000, 'a'); }),
         "The selection's label is 5000 bytes long; at most 4096 are kept."},
    };
    for (const auto& c : cases) {
        // The good selection stands first, so a store that wrote each one as it checked it would
        // keep it. The list after the loop must be empty for all six batches.
        std::vector<Selection> batch = {box(10, 20, "fine"), c.s};
        EXPECT_FALSE(store->add(batch, &error));
        EXPECT_EQ(error, c.error);
    }
    std::vector<Selection> listed;
    ASSERT_TRUE(store->list(&listed, &error));
    EXPECT_TRUE(listed.empty());
}

TEST(SelectionStore, LeavesOtherDatabasesAlone) {
    fixtures::TempDir dir;
    const std::string other = dir.file("other.sqlite"), newer = dir.file("newer.sqlite");
    // The first database has no application_id of its own, which SQLite reads as 0, and is taken
    // for another program's. The second has the id the store looks for, so it gets as far as the
    // schema check and is refused for its version 9.
    for (const auto& [path, sql] :
         {std::pair{other, "CREATE TABLE t (x)"},
          std::pair{newer, "PRAGMA application_id = 1214337893; PRAGMA user_version = 9; "
                           "CREATE TABLE t (x)"}}) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    std::string error;
    EXPECT_FALSE(haru::SelectionStore::open(other, &error));
    EXPECT_EQ(error, "The file is another program's database, not haru's selections; it is left "
                     "as it is: name another with --selections.");
    EXPECT_FALSE(haru::SelectionStore::open(newer, &error));
    EXPECT_EQ(error, "The selections were written by a newer haru (schema 9; this one knows schema "
                     "1), so they are left as they are.");
}

TEST(SelectionStore, DefaultPathIsNamedAfterTheDeploymentAndNeverBesideIt) {
    fixtures::TempDir dir;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    // Both deployments end in site07, one with a slash after it. The slash must not leave the name
    // empty, and the part after 'site07-' has to differ because the directories do.
    const std::string a = haru::defaultSelectionsPath({"/data/site07"});
    const std::string b = haru::defaultSelectionsPath({"/archive/site07/"});
    ::unsetenv("XDG_DATA_HOME");
    const std::string prefix = dir.path() + "/haru/selections/site07-";
    EXPECT_EQ(a.substr(0, prefix.size()), prefix);
    EXPECT_EQ(b.substr(0, prefix.size()), prefix);
    EXPECT_TRUE(a.ends_with(".sqlite")) << a;
    EXPECT_NE(a, b) << "deployments of the same name elsewhere keep their own";
}

} // namespace
