// Scanning: found files matched against the catalogue, the rest opened as recordings in
// parallel, the catalogue brought up to date in one transaction per chunk of files.
#include "deployment/scan.h"
#include "deployment/cached_entries.h"
#include "deployment/catalog.h"
#include "deployment/found_files.h"
#include "deployment/parallel.h"
#include "recordings/recording.h"
#include "recordings/recording_file.h"
#include "recordings/sndfile_formats.h"
#include "recordings/time_text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace haru {

namespace {

// Headers are read, and their facts stored, in chunks of this many files.
constexpr size_t kReadChunk = 128;
constexpr const char* kCatalogName = "haru/catalog.sqlite";

enum class Known : unsigned char { No, Recording, Unreadable, Other };

// What a scan learns about each found file.
struct Findings {
    std::vector<Known> known;
    std::vector<std::string> errors; // of unreadable files
    std::vector<std::string> vanished;
    size_t fromCatalog = 0;

    explicit Findings(size_t files) : known(files, Known::No), errors(files) {}
};

// Whether a file that does not open as a recording should be listed as unreadable.
bool listedWhenUnreadable(const FoundFiles& found, size_t i) {
    return i < found.named || namedLikeRecording(found.files[i].path);
}

void takeEntry(const FoundFiles& found, size_t i, Member& file, CatalogEntry&& entry,
               Findings& findings) {
    findings.known[i] = entry.kind == EntryKind::Recording ? Known::Recording
                        : listedWhenUnreadable(found, i)   ? Known::Unreadable
                                                           : Known::Other;
    file.facts = std::move(entry.facts);
    findings.errors[i] = std::move(entry.error);
    ++findings.fromCatalog;
}

// Opens one file as a recording; the entry to catalogue, or nothing when the failure lies with
// the file system (a missing permission, an I/O error) rather than the file itself.
std::optional<CatalogEntry> readHeader(const FoundFiles& found, size_t i, Member& file,
                                       Findings& findings) {
    std::string error;
    int systemError = 0;
    std::unique_ptr<FileBytes> bytes = openFileBytes(file.path, &error, &systemError);
    const int fd = bytes ? bytes->descriptor() : -1;
    const std::shared_ptr<ByteSource> source = std::move(bytes); // kept open for the check below
    if (source) {
        // The identity that goes with what is read, should the file have changed since it was
        // found.
        struct stat s {};
        if (::fstat(fd, &s) == 0) file.identity = identityOf(s);
        if (RecordingPtr recording = openRecording(source, &error)) {
            const RecordingInfo& info = recording->info();
            file.facts = {info.format, info.startTime.value_or(0),  info.sampleRate, info.channels,
                          info.frames, info.sampleSize.value_or(0), info.startTime};
            findings.known[i] = Known::Recording;
            return CatalogEntry{file.identity, EntryKind::Recording, file.facts, {}};
        }
    }
    const bool listed = listedWhenUnreadable(found, i);
    findings.known[i] = listed ? Known::Unreadable : Known::Other;
    findings.errors[i] = error;
    // What the file holds is judged for good (an empty file too, until it changes); what the
    // file system refused, or a read that failed, is not.
    if (systemError != 0) return std::nullopt;
    char byte;
    if (source && ::pread(fd, &byte, 1, 0) < 0) return std::nullopt;
    CatalogEntry entry;
    entry.identity = file.identity;
    entry.kind = listed ? EntryKind::Unreadable : EntryKind::Other;
    entry.error = error;
    return entry;
}

// Metadata and a name agree when they are this close: the name holds whole seconds, metadata
// often hundredths.
constexpr double kAgreeingTimes = 1.0;

// Each member's start time: its file's, or the time its name gives. A member with neither, or
// whose name two conventions read differently, goes to `untimed`; a name that disagrees with the
// metadata is reported. Which convention read how many names is reported for --name-time auto.
class StartTimes {
  public:
    explicit StartTimes(const ScanSettings& settings) : settings_(settings) {}

    // False when the member has no start time, with the reason in *why.
    bool place(Member& m, std::string* why) {
        RecordingFacts& f = m.facts;
        NameTimeReading name;
        if (!settings_.nameTimes.empty()) name = readNameTime(settings_.nameTimes, m.path);
        if (f.fileStart && name.time) {
            const bool agree = std::fabs(*f.fileStart - *name.time) <= kAgreeingTimes;
            const bool byName = !agree && settings_.preferNameTime;
            f.startTime = byName ? *name.time : *f.fileStart;
            if (!agree)
                settings_.report(m.path, "Its metadata gives " + formatUtc(*f.fileStart) +
                                             " and its name " + formatUtc(*name.time) + "; " +
                                             (byName ? "the name's time is used, as asked."
                                                     : "the metadata's is used (give "
                                                       "--prefer-name-time for the name's)."));
            if (byName) ++byPattern_[name.pattern];
            return true;
        }
        if (f.fileStart) {
            f.startTime = *f.fileStart;
            return true;
        }
        if (name.time) {
            f.startTime = *name.time;
            ++byPattern_[name.pattern];
            return true;
        }
        *why = std::string(kNoStartTimeText) + ": its metadata gives none; " +
               (settings_.nameTimes.empty() ? "give the pattern of its name with --name-time "
                                              "PATTERN, or --name-time auto"
                : !name.conflict.empty()    ? name.conflict
                : settings_.nameTimes.size() == 1
                    ? "its name does not match " + settings_.nameTimes[0].text()
                    : "its name matches none of the conventions of --name-time auto");
        return false;
    }

    // Says which patterns read names, when there was a choice of them.
    void reportPatterns() const {
        if (settings_.nameTimes.size() < 2) return;
        for (const auto& [pattern, count] : byPattern_)
            settings_.report("", "Start times read from the names of " + std::to_string(count) +
                                     (count == 1 ? " file" : " files") + " by " + pattern + ".");
    }

  private:
    const ScanSettings& settings_;
    std::map<std::string, size_t> byPattern_;
};

} // namespace

std::optional<std::vector<NameTimePattern>> nameTimePatterns(const std::string& option,
                                                             std::string* error) {
    std::vector<NameTimePattern> patterns;
    if (option.empty()) return patterns;
    if (option == "auto") {
        for (const std::string& text : nameTimeConventions())
            patterns.push_back(*NameTimePattern::parse(text, error));
        return patterns;
    }
    std::optional<NameTimePattern> pattern = NameTimePattern::parse(option, error);
    if (!pattern) return std::nullopt;
    patterns.push_back(std::move(*pattern));
    return patterns;
}

std::string defaultCatalogPath() {
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    if (std::string path = variable("HARU_CATALOG"); !path.empty()) return path;
    if (std::string cache = variable("XDG_CACHE_HOME"); !cache.empty() && cache.front() == '/')
        return cache + "/" + kCatalogName;
    std::string home = variable("HOME");
    if (home.empty())
        if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) home = user->pw_dir;
    return home.empty() ? std::string() : home + "/.cache/" + kCatalogName;
}

Deployment scanDeployment(const std::vector<std::string>& paths, const ScanSettings& settings,
                          Progress& progress, ScanStats* stats) {
    // The catalogue is opened and read on a thread of its own while the files are found.
    std::unique_ptr<Catalog> catalog;
    CachedEntries cached;
    std::string catalogError;
    bool catalogRead = false;
    std::jthread reading;
    if (!settings.catalog.empty())
        reading = std::jthread([&] {
            catalog = Catalog::open(settings.catalog, settings.report, &catalogError);
            if (!catalog) return;
            std::vector<std::string> directories;
            for (const std::string& path : paths)
                directories.push_back(absolutePath(path));
            catalogRead = cached.read(*catalog, directories, &catalogError);
        });
    FoundFiles found = findFiles(paths, settings.recursive, settings.jobs);
    if (reading.joinable()) reading.join();
    const size_t count = found.files.size();
    progress.setTotal(count);
    Findings findings(count);

    std::string refusal;
    if (!settings.catalog.empty() && !catalog) {
        refusal = catalogError;
        settings.report(settings.catalog, refusal + " Going on without the catalogue.");
    }
    const auto take = [&](size_t i, CatalogEntry&& entry) {
        takeEntry(found, i, found.files[i], std::move(entry), findings);
    };
    if (catalog &&
        (!catalogRead || !cached.match(*catalog, found, take, &findings.vanished, &catalogError))) {
        findings = Findings(count);
        std::string rebuildError;
        if (!catalog->damaged() || !catalog->rebuild(settings.report, &rebuildError)) {
            refusal = rebuildError.empty() ? catalogError : rebuildError;
            settings.report(catalog->path(), refusal + " Going on without the catalogue.");
            catalog.reset();
        }
    }
    progress.advance(findings.fromCatalog);

    // In path order, so that each chunk's entries go to one stretch of the catalogue's table.
    std::vector<size_t> misses;
    for (size_t i = 0; i < count; ++i)
        if (findings.known[i] == Known::No) misses.push_back(i);
    if (catalog)
        std::sort(misses.begin(), misses.end(),
                  [&](size_t a, size_t b) { return found.files[a].path < found.files[b].path; });
    std::atomic<bool> storing{catalog != nullptr};
    std::mutex storeFailure;
    forEachChunk(misses.size(), kReadChunk, settings.jobs, [&](size_t begin, size_t end) {
        std::vector<std::pair<std::string, CatalogEntry>> batch;
        for (size_t k = begin; k < end; ++k) {
            const size_t i = misses[k];
            std::optional<CatalogEntry> entry = readHeader(found, i, found.files[i], findings);
            if (entry && storing) batch.emplace_back(absolutePathOf(found, i), std::move(*entry));
        }
        progress.advance(end - begin);
        std::string storeError;
        if (storing && !catalog->store(batch, &storeError)) {
            std::lock_guard lock(storeFailure);
            if (storing.exchange(false))
                settings.report(catalog->path(), storeError + " The catalogue is not updated.");
        }
    });
    std::string error;
    if (storing && !catalog->forget(findings.vanished, &error))
        settings.report(catalog->path(), error + " The catalogue is not updated.");

    if (stats)
        *stats = {count, findings.fromCatalog, misses.size(), catalog ? settings.catalog : "",
                  std::move(refusal)};
    // The recordings stay where they are, moved together: no second copy of every member.
    std::vector<Member>& members = found.files;
    std::vector<Unreadable> unreadable = std::move(found.problems);
    for (std::string& path : found.notRegular)
        if (namedLikeRecording(path)) unreadable.push_back({std::move(path), kNotRegularText});
    StartTimes times(settings);
    size_t recordings = 0;
    for (size_t i = 0; i < count; ++i) {
        std::string untimed;
        if (findings.known[i] == Known::Recording && times.place(members[i], &untimed)) {
            if (recordings != i) members[recordings] = std::move(members[i]);
            ++recordings;
        } else if (findings.known[i] == Known::Recording) {
            unreadable.push_back({std::move(members[i].path), std::move(untimed), true});
        } else if (findings.known[i] == Known::Unreadable) {
            unreadable.push_back({std::move(members[i].path), std::move(findings.errors[i])});
        }
    }
    members.resize(recordings);
    times.reportPatterns();
    return Deployment(std::move(members), std::move(unreadable));
}

std::string scanStatsText(const ScanStats& stats) {
    const std::string where =
        stats.catalog.empty() ? "no catalogue" : "the catalogue " + stats.catalog;
    return std::to_string(stats.files) + " files: " + std::to_string(stats.fromCatalog) +
           " known from " + where + ", " + std::to_string(stats.opened) + " opened.";
}

} // namespace haru
