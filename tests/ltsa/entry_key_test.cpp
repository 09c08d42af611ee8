// A member's entry key changes exactly when something its averages depend on changes.
#include "analysis/ltsa/entry_key.h"

#include <gtest/gtest.h>
#include <set>

namespace hs = haru;

namespace {

// Four members of 300 frames at 100 Hz; averages of 250 frames start at 0, 250, 500, 750 and
// 1000, each but the first reading on into the next member, the last cut short by the run's end.
hs::ChannelRun fourMembers() {
    hs::ChannelRun run;
    run.startTime = 1045180800;
    run.sampleRate = 100;
    // Frames follow on without gaps, each member's first being the sum of those before. Sizes are
    // 256 bytes plus two a frame, 856 for 300 frames.
    for (const uint64_t m : {0, 1, 2, 3})
        run.members.push_back({std::string(1, char('a' + m)),
                               std::string(1, char('a' + m)),
                               {1, 100 + m, 856, 1'000'000},
                               300 * m,
                               300});
    run.frames = 1200;
    return run;
}

struct Variant {
    hs::ChannelRun run = fourMembers();
    hs::LtsaSettings settings;
};

// One text per member, joining file identity, settings and dependency, so a change in any of them
// shows. The path is left out.
std::vector<std::string> keys(const Variant& v) {
    hs::LtsaSettings settings = v.settings;
    hs::LtsaGeometry g;
    std::string error;
    // A fatal assertion needs a function returning void, so this one only records the failure.
    EXPECT_TRUE(hs::ltsaGeometry(settings, v.run.sampleRate, &g, &error)) << error;
    std::vector<std::string> texts;
    // Stops at four members even when a variant has five, so that every result lines up with the
    // base.
    for (std::size_t m = 0; m < 4; ++m) {
        const hs::LtsaEntryKey key =
            hs::ltsaEntryKey(settings, g, v.run, hs::memberSpan(g, v.run, m));
        const hs::FileIdentity& id = key.member;
        texts.push_back(std::to_string(id.device) + ":" + std::to_string(id.inode) + ":" +
                        std::to_string(id.size) + ":" + std::to_string(id.mtimeNs) + " | " +
                        key.settings + " | " + key.dependency);
    }
    return texts;
}

TEST(LtsaEntryKey, ChangesForTheMembersWhoseAveragesDependOnWhatChanged) {
    struct Case {
        const char* name;
        void (*change)(Variant&);
        std::set<std::size_t> changed;
    };
    // Member 0 owns the averages at 0 and 250, and the second reads to 500, inside member 1.
    // Member 1 owns 500..750, reaching into member 2, and member 2 owns 750..1000, reaching into
    // member 3. A rewritten file thus changes its own key and that of the member before it, if
    // there is one.
    const Case cases[] = {
        {"nothing", [](Variant&) {}, {}},
        {"second member rewritten",
         [](Variant& v) { v.run.members[1].identity.mtimeNs += 1; },
         {0, 1}},
        {"last member rewritten", [](Variant& v) { v.run.members[3].identity.size += 2; }, {2, 3}},
        {"first member rewritten", [](Variant& v) { v.run.members[0].identity.inode = 9; }, {0}},
        {"first member longer",
         [](Variant& v) {
             v.run.members[0].frames += 50;
             v.run.members[0].identity.size += 100;
             // Later members must move along with the longer first one to keep the run free of
             // gaps, so averages fall elsewhere in all of them.
             for (std::size_t m = 1; m < 4; ++m)
                 v.run.members[m].firstFrame += 50;
             v.run.frames += 50;
         },
         {0, 1, 2, 3}},
        {"run starts a second later", [](Variant& v) { v.run.startTime += 1; }, {0, 1, 2, 3}},
        {"a member appended",
         [](Variant& v) {
             // The average at 1000 was cut short at 1200 and now reads on to 1250, into the new
             // file. No other member's averages reach the run's end.
             v.run.members.push_back({"e", "e", {1, 104, 856, 1'000'000}, 1200, 300});
             v.run.frames += 300;
         },
         {3}},
        {"another average", [](Variant& v) { v.settings.average = 2.6; }, {0, 1, 2, 3}},
        {"another channel", [](Variant& v) { v.settings.channel = 2; }, {0, 1, 2, 3}},
        {"another resolution", [](Variant& v) { v.settings.resolution = 2; }, {0, 1, 2, 3}},
    };
    Variant base;
    base.settings.average = 2.5;
    const auto before = keys(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Variant v;
        // Must equal the base's average before the change is applied, or every key would differ.
        v.settings.average = 2.5;
        c.change(v);
        const auto after = keys(v);
        std::set<std::size_t> changed;
        for (std::size_t m = 0; m < 4; ++m)
            if (after[m] != before[m]) changed.insert(m);
        EXPECT_EQ(changed, c.changed);
    }
}

TEST(LtsaEntryKey, StaysShortWhenTheLastAverageReadsIntoManyFiles) {
    // A file of 260 frames, then 30 of 10 frames: its second average, 250..500, reads into 24.
    hs::ChannelRun run;
    run.startTime = 1045180800;
    run.sampleRate = 100;
    run.members.push_back({"first", "first", {1, 100, 776, 1}, 0, 260});
    // The small files start at 260, 270 and so on up to 550. Those starting before 500 are the 24
    // that the second average reads.
    for (uint64_t m = 0; m < 30; ++m)
        run.members.push_back({"tiny", "tiny", {1, 200 + m, 276, 1}, 260 + 10 * m, 10});
    run.frames = 560;
    hs::LtsaSettings settings;
    settings.average = 2.5;
    hs::LtsaGeometry g;
    std::string error;
    ASSERT_TRUE(hs::ltsaGeometry(settings, 100, &g, &error)) << error;
    // Works from the run as it stands at each call, so edits to the members below take effect.
    const auto dependency = [&] {
        return hs::ltsaEntryKey(settings, g, run, hs::memberSpan(g, run, 0)).dependency;
    };
    const std::string before = dependency();
    EXPECT_NE(before.find(" then=24 files digest="), std::string::npos) << before;
    EXPECT_LT(before.size(), 200u);
    run.members[29].identity.mtimeNs += 1; // beyond the reach of the first file's averages
    EXPECT_EQ(dependency(), before);
    // This file covers frames 370 to 380, inside the second average. It is not named in the text,
    // so its change has to show through the digest.
    run.members[12].identity.mtimeNs += 1;
    EXPECT_NE(dependency(), before);
}

} // namespace
