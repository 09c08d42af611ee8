// The runs that have the channel, over the catalogue's store, into renderLtsa.
#include "views/deployment_ltsa.h"

#include "base/fail_with.h"
#include "base/system_text.h"
#include "recordings/time_text.h"
#include "store/fill.h"
#include "store/ltsa_store.h"
#include "views/channel_runs.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <unistd.h>

namespace haru {

namespace {

// Picks the runs of a deployment that have the wanted channel and passes them, with a store of
// averages where there is one, to the code that renders a picture, paints a tile or updates one
// member. The settings are validated before the runs are searched, and an open end of a span is an
// infinite bound. A picture's store is opened before the rendering and indexed in the catalogue
// after it, when the entries it used are known. The fill shares out single-member updates among
// threads, which claim members through one atomic counter and add to an atomic status.
constexpr double kForever = std::numeric_limits<double>::infinity();

std::string channelsText(unsigned channels) {
    return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

// The runs that have the channel (from 1); those reaching into [from, to) without it go to
// *lacking.
std::vector<size_t> runsWithChannel(const Deployment& deployment, unsigned channel, double from,
                                    double to, std::vector<size_t>* lacking) {
    // Indexes into deployment.runs(), ascending; ltsaMembersFor maps its results back through
    // them.
    std::vector<size_t> which;
    for (size_t r = 0; r < deployment.runs().size(); ++r) {
        const Run& run = deployment.runs()[r];
        // A run of 2 channels serves channels 1 and 2 and lacks 3. A run that has the channel is
        // kept even when it lies outside [from, to); the span is tested only for those that lack
        // it.
        if (run.channels >= channel)
            which.push_back(r);
        else if (runOverlaps(run, from, to))
            lacking->push_back(r);
    }
    return which;
}

// The runs of the channel over [from, to), those without it reported (or, when none has it,
// refused).
bool ltsaRunsOf(const Deployment& deployment, unsigned channel, double from, double to,
                const Reporter& report, std::vector<ChannelRun>* runs, std::string* error) {
    // Without this an empty deployment would leave both lists below empty and pass as a success
    // with no runs.
    if (deployment.empty()) return failWith(error, "There are no recordings to draw.");
    std::vector<size_t> lacking;
    const std::vector<size_t> which = runsWithChannel(deployment, channel, from, to, &lacking);
    const auto runText = [&](size_t r) {
        const Run& run = deployment.runs()[r];
        return "The recordings from " + formatUtc(run.startTime) + " to " +
               formatUtc(run.endTime()) + " have " + channelsText(run.channels);
    };
    // The first lacking run serves as the example in the refusal. When some other run has the
    // channel, the lacking ones are only reported, below.
    if (which.empty() && !lacking.empty())
        return failWith(error, runText(lacking.front()) + ", and none has channel " +
                                   std::to_string(channel) + ".");
    for (const size_t r : lacking)
        report("",
               runText(r) + ", not channel " + std::to_string(channel) + "; they are left out.");
    *runs = channelRuns(deployment, which, channel - 1);
    return true;
}

} // namespace

std::unique_ptr<LtsaStore> openLtsaStore(const Catalog& catalog, const Reporter& report,
                                         const std::string& work) {
    std::string text;
    auto store = LtsaStore::open(ltsaStoreBeside(catalog.path()), &text);
    // A store that cannot be opened is no error for the caller: it gets null and goes on without
    // keeping the averages.
    if (!store)
        report("", text + " The averages are computed for this " + work + " alone and not kept.");
    return store;
}

bool ltsaRunsFor(const Deployment& deployment, const LtsaSettings& settings, double from, double to,
                 const Reporter& report, std::vector<ChannelRun>* runs, std::string* error) {
    return validateLtsaSettings(settings, error) &&
           ltsaRunsOf(deployment, settings.channel, from, to, report, runs, error);
}

bool drawDeploymentLtsa(const Deployment& deployment, const LtsaPictureSettings& settings,
                        Catalog* catalog, unsigned jobs, PictureFile& picture,
                        const Reporter& report, Progress& progress, std::string* error,
                        LtsaSummary* summary) {
    std::vector<ChannelRun> runs;
    // An unset end of the span becomes infinite, so no run is cut off on that side.
    if (!validateLtsaPicture(settings, error) ||
        !ltsaRunsOf(deployment, settings.averages.channel, settings.from.value_or(-kForever),
                    settings.to.value_or(kForever), report, &runs, error))
        return false;
    // Stays null without a catalogue, and then nothing is stored or indexed.
    std::unique_ptr<LtsaStore> store;
    if (catalog != nullptr) store = openLtsaStore(*catalog, report);
    LtsaSummary drawn;
    // When rendering fails, the store tells the two cases apart: if it has not failed, the fault
    // is the picture's and *error goes to the caller; if it has, the picture is rendered again
    // with no store.
    if (!renderLtsa(settings, runs, store.get(), threadsFor(jobs), picture, error, &progress,
                    &drawn)) {
        // A catalogue that cannot keep the averages leaves them to this picture alone.
        if (!store || !store->failed()) return false;
        report("", *error + " The averages are computed for this picture alone and not kept.");
        if (!renderLtsa(settings, runs, nullptr, 1, picture, error, &progress, &drawn))
            return false;
    }
    // After the second attempt the store is still there but has failed, so it must be tested again
    // before its entries reach the catalogue. A store exists only where a catalogue was given, so
    // *catalog can be dereferenced here.
    if (store && !store->failed()) indexLtsaStore(*catalog, *store, report);
    // insert tells whether the text is new, so three members failing with one text give one
    // report.
    std::set<std::string> told;
    for (const LtsaFailure& failure : drawn.failures)
        if (told.insert(failure.text).second) report("", failure.text);
    // Moved out last, because the loop above still reads the failures.
    if (summary != nullptr) *summary = std::move(drawn);
    return true;
}

bool drawDeploymentLtsaTile(const Deployment& deployment, const LtsaPictureSettings& settings,
                            LtsaStore* store, LevelTile* tile, std::string* error,
                            LtsaSummary* summary) {
    if (!validateLtsaPicture(settings, error)) return false;
    if (deployment.empty()) return failWith(error, "There are no recordings to draw.");
    const unsigned channel = settings.averages.channel;
    // Filled because runsWithChannel asks for it, but not read: a tile reports no runs that lack
    // the channel.
    std::vector<size_t> lacking;
    const std::vector<size_t> which =
        runsWithChannel(deployment, channel, -kForever, kForever, &lacking);
    if (which.empty())
        return failWith(error, "No recording has channel " + std::to_string(channel) + ".");
    const std::vector<ChannelRun> runs = channelRuns(deployment, which, channel - 1);
    std::optional<LtsaColumns> columns;
    LtsaSummary drawn;
    if (!ltsaColumns(settings, runs, store, threadsFor(0), MissingAverages::Skip, &columns, error,
                     nullptr, &drawn))
        return false;
    // The range comes from ltsaColumns through drawn, and columns is set only when that call
    // succeeds, so painting has to follow its check.
    if (!paintLevelTile(settings.look, columns->levels(), drawn.range, tile, error)) return false;
    if (summary != nullptr) *summary = std::move(drawn);
    return true;
}

bool ltsaMembersFor(const Deployment& deployment, const LtsaSettings& settings, double from,
                    double to, std::vector<size_t>* members, std::string* error) {
    if (!validateLtsaSettings(settings, error)) return false;
    // Not read afterwards: runs without the channel are neither reported nor refused here, unlike
    // in ltsaRunsOf.
    std::vector<size_t> lacking;
    const std::vector<size_t> which =
        runsWithChannel(deployment, settings.channel, from, to, &lacking);
    const std::vector<ChannelRun> runs = channelRuns(deployment, which, settings.channel - 1);
    // The geometry itself is thrown away; this only tries the settings against each run's sample
    // rate, as they may fit one rate and not another. A misfit returns before *members is touched.
    for (const ChannelRun& run : runs) {
        LtsaGeometry geometry;
        if (!ltsaGeometry(settings, run.sampleRate, &geometry, error)) return false;
    }
    members->clear();
    // r counts within runs, which follows the order of which, and m counts within that run. With
    // which {0, 2}, r 1 and m 3, and run 2 starting at member 40, the number is 43.
    for (const auto& [r, m] : ltsaMembersReaching(runs, settings, from, to))
        members->push_back(deployment.runs()[which[r]].firstMember + m);
    std::sort(members->begin(), members->end());
    return true;
}

std::unique_ptr<Catalog> openAveragesCatalog(const std::string& path, const Reporter& report) {
    std::string error;
    auto catalog = Catalog::open(path, report, &error);
    // The averages are a few hundred megabytes a month of recordings, and computed again if lost.
    if (!catalog || !catalog->skipSyncs(&error)) {
        report(path, error + " The averages are computed for this picture alone and not kept.");
        // This also drops a catalogue that opened but could not skip its syncs.
        return nullptr;
    }
    return catalog;
}

namespace {

std::string membersText(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " file" : " files");
}

} // namespace

int threadsFor(unsigned jobs) {
    // hardware_concurrency may return 0 when the number of cores is unknown, so at least one
    // thread is kept.
    return int(jobs > 0 ? jobs : std::max(1u, std::thread::hardware_concurrency()));
}

std::string ltsaLeftOutText(std::size_t members) {
    return "Drawn without the averages of " + membersText(members) +
           " whose samples could not be read; their time is drawn as a gap.";
}

// The two counts are added for the total: 2 computed and 3 current read "Averages of 5 files: 2
// computed from samples, 3 from the catalogue."
std::string ltsaSourcesText(const LtsaSummary& summary, bool fromCatalog) {
    return "Averages of " + membersText(summary.computed + summary.current) + ": " +
           std::to_string(summary.computed) + " computed from samples, " +
           std::to_string(summary.current) +
           (fromCatalog ? " from the catalogue." : " from no catalogue.");
}

void indexLtsaStore(Catalog& catalog, LtsaStore& store, const Reporter& report) {
    std::vector<StoreFileRow> rows;
    // The row is filled by position, so this order must match the fields of StoreFileRow.
    for (StoredEntry& e : store.takeUsed())
        rows.push_back({std::move(e.path), e.member, std::move(e.settings), std::move(e.file)});
    std::vector<std::string> unused;
    std::string error;
    // Stale rows are dropped only once the new ones are indexed. If either step fails, the
    // function leaves before a file is removed, so nothing the catalogue may still list is lost.
    if (!catalog.indexStoreFiles(rows, &unused, &error) ||
        !catalog.dropStaleStoreFiles(&unused, &error)) {
        report(catalog.path(), error);
        return;
    }
    // Files of averages that no member of the catalogue needs any more.
    for (const std::string& file : unused) {
        const std::string path = store.directory() + "/" + file;
        // A file already gone counts as removed; another failure is reported and the loop goes on
        // to the next file.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            report(path, systemText("Cannot remove averages no longer needed"));
    }
}

bool updateLtsaMember(const Deployment& deployment, size_t member, const LtsaSettings& settings,
                      const std::string& storeDirectory, std::string* error, bool* computed) {
    if (!validateLtsaSettings(settings, error)) return false;
    // Numbers start at 0, so with 5 members 4 is the last one accepted. This must come before the
    // lookup below.
    if (member >= deployment.members().size())
        return failWith(error,
                        "The deployment has no member numbered " + std::to_string(member) + ".");
    const Member& m = deployment.members()[member];
    const Run& run = deployment.runs()[m.run];
    if (run.channels < settings.channel)
        return failWith(error, m.path + ": It has " + channelsText(run.channels) +
                                   ", not channel " + std::to_string(settings.channel) + ".");
    // Only the member's own run is passed, so runs.front() below is that run.
    const std::vector<ChannelRun> runs =
        channelRuns(deployment, std::vector<size_t>{m.run}, settings.channel - 1);
    // Opened anew for each call, so the threads of fillDeploymentLtsa share the directory but no
    // store object.
    const std::unique_ptr<LtsaStore> store = LtsaStore::open(storeDirectory, error);
    // The entry is asked for by its place in the run: member 43 of a run starting at 40 is 3. A
    // null store returns false with the text that open left.
    return store && updateLtsaEntry(runs.front(), member - run.firstMember, settings, *store, error,
                                    computed);
}

bool fillDeploymentLtsa(const Deployment& deployment, const LtsaSettings& settings,
                        const std::string& storeDirectory, unsigned jobs,
                        const std::atomic<bool>& stop, LtsaFillStatus& status,
                        const Reporter& report, std::string* error) {
    std::vector<size_t> members;
    if (!ltsaMembersFor(deployment, settings, -kForever, kForever, &members, error)) {
        // Set on refusal too, or a thread waiting for it would wait for ever.
        status.finished = true;
        return false;
    }
    status.members = members.size();
    std::atomic<size_t> next{0};
    const auto work = [&] {
        // stop is tested before the counter moves, so a stopping thread claims no member. The
        // atomic step gives each index to one thread, and each may step once past the end: 4
        // threads over 10 members leave it at 14.
        for (size_t i; !stop && (i = next++) < members.size();) {
            std::string text;
            bool computed = false;
            if (updateLtsaMember(deployment, members[i], settings, storeDirectory, &text,
                                 &computed)) {
                // Adds 1 or 0: a member found current counts as done but not as computed.
                status.computed += computed;
                ++status.done;
            } else {
                ++status.failed;
                // Called from several threads at once, so the caller's reporter must allow that.
                report(deployment.members()[members[i]].path, text);
            }
        }
    };
    std::vector<std::thread> threads;
    // No more threads than members, and one even when there are none: 8 jobs over 3 members give
    // 3.
    const int count = std::min<int>(threadsFor(jobs), int(std::max<size_t>(members.size(), 1)));
    // Starts at 1 because the calling thread does its share through work() below.
    for (int t = 1; t < count; ++t)
        threads.emplace_back(work);
    work();
    // The threads use members and next on this stack frame by reference, so they must end before
    // it does.
    for (std::thread& t : threads)
        t.join();
    // Also set after a stop; done plus failed is then below members if some were left.
    status.finished = true;
    return true;
}

} // namespace haru
