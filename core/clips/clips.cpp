// Selections to spans, spans to clips on threads, and the manifest of the clips written.
#include "clips/clips.h"

#include "convert/convert.h"
#include "deployment/extract.h"
#include "deployment/parallel.h"
#include "recordings/output_file.h"
#include "recordings/time_text.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace haru {

namespace {

// Progress of one clip among many: frames are counted, the totals of single outputs are not.
class SharedProgress final : public Progress {
  public:
    explicit SharedProgress(Progress& all) : all_(all) {}
    void setTotal(uint64_t) override {}
    void set(uint64_t) override {}
    void advance(uint64_t units) override { all_.advance(units); }

  private:
    Progress& all_;
};

std::string selectionText(const RavenRow& row) {
    return row.selection ? "Selection " + std::to_string(*row.selection) : "A selection";
}

// "20030214T120102.35Z": the basic form of the ISO time, as names carry it.
std::string basicTime(double time) {
    std::string iso = formatIsoUtc(time);
    iso.erase(std::remove_if(iso.begin(), iso.end(), [](char c) { return c == '-' || c == ':'; }),
              iso.end());
    return iso;
}

// "2003-02-14T12:01:02.350000Z": to the microsecond, which a span's ends read back exactly (times
// a microsecond apart are one).
std::string isoMicroseconds(double time) {
    double whole = std::floor(time);
    auto micro = int64_t(std::llround((time - whole) * 1e6));
    if (micro >= 1000000) {
        whole += 1;
        micro -= 1000000;
    }
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, ".%06lldZ", static_cast<long long>(micro));
    return formatIsoUtc(whole).substr(0, 19) + fraction;
}

// A CSV field: quoted when it holds a comma, a quote or a line break, quotes doubled.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string optionalNumber(const std::optional<double>& value) {
    if (!value) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", *value);
    return text;
}

// The UTC time of a time counted over the deployment's files: the members' durations one after
// another, gaps not counted.
std::optional<double> fileListTimeUtc(const Deployment& deployment, double seconds) {
    if (!(seconds >= 0)) return std::nullopt;
    double before = 0;
    for (const Member& m : deployment.members()) {
        const double duration = m.facts.duration();
        if (seconds < before + duration) {
            const Run& run = deployment.runs()[m.run];
            return run.timeOf(int64_t(m.offsetInRun)) + (seconds - before);
        }
        before += duration;
    }
    return std::nullopt;
}

std::vector<std::string> sourcesOf(const Deployment& deployment, const SpanPlan& plan) {
    std::vector<std::string> sources;
    for (const SpanSegment& s : plan.segments)
        if (!s.gap) {
            const std::string& path = deployment.members()[s.member].path;
            if (sources.empty() || sources.back() != path) sources.push_back(path);
        }
    return sources;
}

} // namespace

std::optional<std::string> clipSettingsProblem(const ClipSettings& s) {
    if (!(std::isfinite(s.pad) && s.pad >= 0 && s.pad <= kMaxClipSeconds))
        return "The padding must be from 0 to " + std::to_string(int(kMaxClipSeconds)) + " s.";
    if (s.length && !(std::isfinite(*s.length) && *s.length > 0 && *s.length <= kMaxClipSeconds))
        return "The length must be above 0 and at most " + std::to_string(int(kMaxClipSeconds)) +
               " s.";
    if (s.length && s.pad != 0) return "Give the padding or the length, not both.";
    if (s.format.empty() || s.format.find('/') != std::string::npos ||
        !outputTargetFor("clip." + s.format))
        return "'" + s.format + "' is not a format the clips can be written in (see haru formats).";
    return std::nullopt;
}

std::optional<std::string> clipsDirectoryProblem(const std::string& directory, bool force) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(directory, ec);
    if (!fs::exists(status)) return std::nullopt;
    if (!fs::is_directory(status)) return "It exists and is not a directory.";
    if (force) return std::nullopt;
    if (fs::directory_iterator(directory, ec) != fs::directory_iterator())
        return "The directory holds files already; give -f to write the clips among them "
               "(replacing clips of the same names).";
    if (ec) return "Cannot read the directory: " + ec.message();
    return std::nullopt;
}

std::optional<double> selectionBeginUtc(const Deployment& deployment, const RavenRow& row) {
    if (!row.beginDate.empty() && !row.beginClockTime.empty())
        if (const auto t = ravenClockTime(row.beginDate, row.beginClockTime)) return t;
    if (row.beginTime) return fileListTimeUtc(deployment, *row.beginTime);
    return std::nullopt;
}

std::vector<ClipPlan> planClips(const Deployment& deployment, const RavenTable& table,
                                const ClipSettings& settings, const Reporter& report,
                                size_t* failed) {
    *failed = 0;
    const auto fail = [&](const RavenRow& row, const std::string& text) {
        report("", selectionText(row) + ": " + text);
        ++*failed;
    };
    // The spans first: clips are numbered by their place in time among all the selections that
    // have times, so that a clip that fails does not renumber the others.
    std::vector<ClipPlan> asked;
    for (const RavenRow& row : ravenSelections(table)) {
        const std::optional<double> begin = selectionBeginUtc(deployment, row);
        if (!begin || !row.beginTime || !row.endTime || !(*row.endTime >= *row.beginTime)) {
            fail(row, "Its begin and end times are missing or out of order.");
            continue;
        }
        const double end = *begin + (*row.endTime - *row.beginTime);
        ClipPlan clip;
        clip.selection = row;
        clip.request.gaps = settings.gaps;
        if (settings.length) {
            const double centre = (*begin + end) / 2;
            clip.request.from = centre - *settings.length / 2;
            clip.request.to = centre + *settings.length / 2;
        } else {
            clip.request.from = *begin - settings.pad;
            clip.request.to = end + settings.pad;
        }
        if (row.channel) clip.request.channels = {*row.channel - 1};
        asked.push_back(std::move(clip));
    }
    std::stable_sort(asked.begin(), asked.end(), [](const ClipPlan& a, const ClipPlan& b) {
        return a.request.from < b.request.from;
    });
    const size_t digits = std::max<size_t>(4, std::to_string(asked.size()).size());
    std::vector<ClipPlan> clips;
    for (size_t i = 0; i < asked.size(); ++i) {
        ClipPlan& clip = asked[i];
        std::string error;
        std::optional<SpanPlan> plan = planSpan(deployment, clip.request, &error);
        if (!plan) {
            fail(clip.selection, error);
            continue;
        }
        clip.plan = std::move(*plan);
        clip.sources = sourcesOf(deployment, clip.plan);
        std::string number = std::to_string(i + 1);
        number.insert(0, digits - number.size(), '0');
        clip.name = number + "_" + basicTime(clip.plan.startTime) + "." + settings.format;
        clips.push_back(std::move(clip));
    }
    return clips;
}

std::string clipsManifestText(const std::vector<const ClipPlan*>& clips) {
    std::string text = "selection,clip,begin_utc,end_utc,low_freq_hz,high_freq_hz,annotation,"
                       "source_files\n";
    for (const ClipPlan* c : clips) {
        const double end = c->plan.startTime + double(c->plan.frames) / c->plan.sampleRate;
        std::string sources;
        for (const std::string& s : c->sources)
            sources += (sources.empty() ? "" : ";") + s;
        text += (c->selection.selection ? std::to_string(*c->selection.selection) : "") + "," +
                csvField(c->name) + "," + isoMicroseconds(c->plan.startTime) + "," +
                isoMicroseconds(end) + "," + optionalNumber(c->selection.lowFreq) + "," +
                optionalNumber(c->selection.highFreq) + "," + csvField(c->selection.annotation) +
                "," + csvField(sources) + "\n";
    }
    return text;
}

size_t writeClips(const Deployment& deployment, const std::vector<ClipPlan>& clips,
                  const std::string& directory, const ClipSettings& settings, unsigned jobs,
                  Progress& progress, const Reporter& report, bool* manifestFailed) {
    *manifestFailed = false;
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) {
        report(directory, "Cannot make the directory: " + ec.message());
        *manifestFailed = true;
        return 0;
    }
    const auto pathOf = [&](const std::string& name) {
        return directory.back() == '/' ? directory + name : directory + "/" + name;
    };
    for (const std::string& note : lossNotes("clip." + settings.format))
        report("", note);
    std::vector<char> written(clips.size(), 0);
    ConvertSettings convert;
    convert.overwrite = settings.overwrite;
    convert.report = report;
    forEachChunk(clips.size(), 1, jobs, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            for (const SpanNote& note : clips[i].plan.notes)
                report(note.file.empty() ? pathOf(clips[i].name) : note.file, note.text);
            SharedProgress share(progress);
            written[i] = extractSpan(deployment, clips[i].plan, pathOf(clips[i].name), convert,
                                     share, false);
        }
    });
    std::vector<const ClipPlan*> done;
    for (size_t i = 0; i < clips.size(); ++i)
        if (written[i]) done.push_back(&clips[i]);
    std::string error;
    if (!writeWholeOutput(pathOf(kClipsManifestName), clipsManifestText(done), true, &error)) {
        report(pathOf(kClipsManifestName), error);
        *manifestFailed = true;
    }
    return done.size();
}

} // namespace haru
