// Days from the runs, minutes from the window, keys from the members.
#include "levels/levels_days.h"

#include "analysis/minute_levels.h"
#include "base/digest.h"
#include "base/number_text.h"
#include "levels/deployment_runs.h"
#include "recordings/time_text.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace haru {

namespace {

// Bumped whenever the levels a file holds would change for the same inputs and settings.
constexpr const char* kMethodVersion = "haru levels 2";
constexpr const char* kDayFileExtension = ".nc";
constexpr const char* kFallbackPrefix = "levels";

} // namespace

// The end is exclusive: it is the start of the minute after the last one.
double LevelsDay::to() const {
    return double(firstMinute + int64_t(minutes) * kMinuteSeconds);
}

// Works on the absolute, normalized path, so that "." takes the name of the current directory. The
// error_code overloads keep a failing lookup from throwing; the path is then used as it was given.
std::string levelsPrefixFor(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) p = std::filesystem::path(path).lexically_normal();
    // A path ending in a slash has no file name: "data/site/" steps up to "data/site" and gives
    // "site".
    if (!p.has_filename()) p = p.parent_path();
    // A file named alone is named after its stem: DAY_20030214.nc for DAY.DAT.
    const bool file = std::filesystem::is_regular_file(path, ec) && p.has_stem();
    const std::string name = (file ? p.stem() : p.filename()).string();
    // The root directory, for one, leaves no usable name and gets the fallback.
    return name.empty() || name == "." || name == ".." ? kFallbackPrefix : name;
}

// Nothing means the prefix can be used. A slash is refused because inDirectory joins the name as
// it is, and the file would land in another directory.
std::optional<std::string> levelsPrefixProblem(const std::string& prefix) {
    if (prefix.empty() || prefix == "." || prefix == "..")
        return "'" + prefix + "' cannot begin the names of files";
    if (prefix.find('/') != std::string::npos)
        return "'" + prefix +
               "' holds a '/', but it begins names of files inside the output directory";
    return std::nullopt;
}

std::string percentileTableName(const std::string& prefix) {
    return prefix + "_percentiles.csv";
}

// Nothing when the text names a known period; otherwise the message lists the accepted names from
// the same table that the lookup uses, so the two cannot disagree.
std::optional<std::string> percentilePeriodProblem(const std::string& text) {
    if (kPercentilePeriods.count(text) != 0) return std::nullopt;
    std::string names;
    for (const auto& [name, period] : kPercentilePeriods)
        names += (names.empty() ? "" : ",") + name;
    return text + " not in {" + names + "}";
}

// Any period other than hour gets the by-day name, so callers must rule out none first, as
// percentileFiles does.
std::string periodTableName(const std::string& prefix, PercentilePeriod period) {
    return prefix + (period == PercentilePeriod::hour ? "_percentiles_by_hour.csv"
                                                      : "_percentiles_by_day.csv");
}

std::string percentilePictureName(const std::string& prefix) {
    return prefix + "_percentiles.png";
}

// The text that tells whether a day file still matches its inputs and settings. Products and
// metadata add their piece only when they have something to say, so leaving them unset gives the
// same key as passing empty ones. The inputs go in as a digest, which keeps the key short however
// many members a day has. Changing any wording or the order here changes the keys of files already
// written.
std::string levelsKey(const Calibration& calibration, unsigned channel,
                      std::string_view inputsIdentity, const LevelProducts& products,
                      const DeploymentMetadata& metadata) {
    const std::string made = products.identity();
    return std::string(kMethodVersion) + "; channel " + std::to_string(channel) + "; calibration " +
           calibration.identity() + (made.empty() ? "" : "; " + made) +
           (metadata.empty() ? "" : "; metadata " + metadata.identity()) + "; inputs fnv1a64 " +
           digestText(inputsIdentity);
}

std::string dayFileName(const std::string& prefix, int64_t dayStart) {
    return prefix + "_" + formatUtcBasicDate(double(dayStart)) + kDayFileExtension;
}

// Both "out" and "out/" give "out/name"; the current directory adds nothing, so the name stays
// bare.
std::string inDirectory(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory == ".") return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

PercentileFiles percentileFiles(const std::string& directory, const std::string& prefix,
                                PercentilePeriod by) {
    PercentileFiles files;
    files.table = inDirectory(directory, percentileTableName(prefix));
    files.picture = inDirectory(directory, percentilePictureName(prefix));
    // Without a period the field keeps its initial value, and no name for a table by period is
    // made.
    if (by != PercentilePeriod::none)
        files.periods = inDirectory(directory, periodTableName(prefix, by));
    return files;
}

// The line about periods appears only when the period is found in the table of names.
std::vector<std::string> percentileFilesText(const PercentileFiles& files, PercentilePeriod by) {
    std::vector<std::string> lines = {"percentiles in " + files.table + " and " + files.picture};
    for (const auto& [name, period] : kPercentilePeriods)
        if (period == by) lines.push_back("percentiles of every " + name + " in " + files.periods);
    return lines;
}

// Cuts the UTC day to the settings' window, widened outwards to whole minutes so that a minute the
// window touches is kept whole. A window from 90 s to 150 s after midnight gives a first minute at
// 60 s, an end at 180 s and 2 minutes. An infinite bound leaves that side of the day as it is; it
// must not reach the casts to int64_t.
LevelsDay levelsDay(int64_t dayStart, const LevelsSettings& settings, std::string path) {
    LevelsDay day;
    day.dayStart = dayStart;
    day.path = std::move(path);
    int64_t first = dayStart, end = dayStart + kDaySeconds;
    if (std::isfinite(settings.from))
        first =
            std::max(first, int64_t(std::floor(settings.from / kMinuteSeconds)) * kMinuteSeconds);
    if (std::isfinite(settings.to))
        end = std::min(end, int64_t(std::ceil(settings.to / kMinuteSeconds)) * kMinuteSeconds);
    // When the window misses the day, first lies past end: the first minute is pulled back to end
    // and the count below becomes 0 instead of negative.
    day.firstMinute = std::min(first, end);
    day.minutes = int(std::max<int64_t>(0, end - first) / kMinuteSeconds);
    return day;
}

std::vector<LevelsDay> levelsDays(const Deployment& deployment, const LevelsSettings& settings,
                                  const std::string& directory, const std::string& prefix) {
    // The settings count channels from 1, levelsRuns from 0.
    const std::vector<LevelsRun> runs = levelsRuns(deployment, settings.channel - 1);
    std::vector<LevelsDay> days;
    for (const int64_t start : daysTouched(runs, settings.from, settings.to))
        days.push_back(
            levelsDay(start, settings, inDirectory(directory, dayFileName(prefix, start))));
    return days;
}

// Returns the first reason found, or nothing. The check for an empty deployment must come first,
// since front() below needs a run. In the loop over products, runs outside the window, at
// unsupported rates or at fractional rates are passed over, which also makes the cast of the rate
// to int exact.
std::optional<std::string> levelsRefusal(const Deployment& deployment,
                                         const LevelsSettings& settings,
                                         const std::vector<LevelsDay>& days) {
    if (deployment.empty()) return kNoRecordingsText;
    unsigned fewest = deployment.runs().front().channels, most = 0;
    for (const Run& run : deployment.runs()) {
        fewest = std::min(fewest, run.channels);
        most = std::max(most, run.channels);
    }
    // Compared with the largest channel count, so a channel that only some of the runs have is
    // accepted here.
    if (settings.channel < 1 || settings.channel > most) {
        const bool zero = settings.channelsFromZero;
        // The number is put back into the user's counting: channel 5 in the settings is named as 4
        // when channels count from 0. Runs with 1 and 4 channels read as "1 to 4".
        return "There is no channel " + std::to_string(settings.channel - (zero ? 1 : 0)) +
               ": the recordings have " + (fewest == most ? "" : std::to_string(fewest) + " to ") +
               std::to_string(most) + (zero ? " (channels count from 0)." : ".");
    }
    // Products that no day could give (a band above the Nyquist frequency) are refused once.
    for (const Run& run : deployment.runs())
        if (runOverlaps(run, settings.from, settings.to) && run.sampleRate >= kMinLevelsRate &&
            run.sampleRate <= kMaxLevelsRate && run.sampleRate == std::floor(run.sampleRate))
            if (auto problem = levelProductsProblem(settings.products, int(run.sampleRate)))
                return problem;
    if (days.empty()) return noRecordedTimeText(deployment, settings.from, settings.to);
    return std::nullopt;
}

// Gives indices into deployment.members(). Both overlap tests are strict, so a member that ends
// exactly where the day begins, or begins where it ends, is left out, as is one without frames.
std::vector<size_t> membersOfDay(const Deployment& deployment, const LevelsDay& day) {
    std::vector<size_t> members;
    const std::vector<Member>& all = deployment.members();
    for (const Run& run : deployment.runs()) {
        if (!runOverlaps(run, day.from(), day.to())) continue;
        for (size_t i = run.firstMember; i < run.firstMember + run.memberCount; ++i) {
            const Member& m = all[i];
            const double start = run.timeOf(m.offsetInRun);
            const double end = run.timeOf(m.offsetInRun + m.facts.frames);
            if (m.facts.frames > 0 && end > day.from() && start < day.to()) members.push_back(i);
        }
    }
    // Runs are visited in their own order; sorting by index keeps the order in which they are
    // listed out of the key that dayFileKey builds.
    std::sort(members.begin(), members.end());
    return members;
}

// Describes what the day is computed from, one line per member, and hands it to levelsKey. The
// minutes come first, so a day cut by the window has another key than the whole day.
std::string dayFileKey(const Deployment& deployment, const LevelsDay& day,
                       const LevelsSettings& settings) {
    std::string inputs =
        "minutes " + std::to_string(day.firstMinute) + " " + std::to_string(day.minutes) + "\n";
    for (const size_t i : membersOfDay(deployment, day)) {
        const Member& m = deployment.members()[i];
        const Run& run = deployment.runs()[m.run];
        // Size and file times stand for the content, so no samples are read, but a member that was
        // merely touched also changes the key. The run's start and the member's offset in it fix
        // when its samples were recorded; the exact number text lets even a tiny shift of the
        // start show.
        inputs += deployment.catalogPathOf(m) + " " + std::to_string(m.identity.size) + " " +
                  std::to_string(m.identity.mtimeNs) + " " + std::to_string(m.identity.ctimeNs) +
                  " " + exactNumberText(run.startTime) + " " + std::to_string(m.offsetInRun) + " " +
                  std::to_string(m.facts.frames) + " " + exactNumberText(m.facts.sampleRate) + " " +
                  std::to_string(m.facts.channels) + "\n";
    }
    return levelsKey(settings.calibration, settings.channel, inputs, settings.products,
                     settings.metadata);
}

} // namespace haru
