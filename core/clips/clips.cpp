// Selections to spans, spans to clips on threads, and the manifest of the clips written.
#include "clips/clips.h"

#include "convert/convert.h"
#include "deployment/extract.h"
#include "deployment/parallel.h"
#include "recordings/nanosecond_clock.h"
#include "recordings/output_file.h"
#include "recordings/time_text.h"
#include "selections/selection_table.h"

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
    // An absolute count from one clip would overwrite what the other clips have added to the
    // shared total, so only increments pass.
    void set(uint64_t) override {}
    void advance(uint64_t units) override { all_.advance(units); }

  private:
    // Not owned; the caller's progress has to outlive every clip that reports to it.
    Progress& all_;
};

std::string selectionText(const std::optional<int64_t>& number) {
    return number ? "Selection " + std::to_string(*number) : "A selection";
}

// "20030214T120102.35Z": the basic form of the ISO time, as names carry it.
std::string basicTime(double time) {
    std::string iso = formatIsoUtc(time);
    // The decimal point and the Z stay; colons and hyphens go, which also keeps colons out of file
    // names.
    iso.erase(std::remove_if(iso.begin(), iso.end(), [](char c) { return c == '-' || c == ':'; }),
              iso.end());
    return iso;
}

// "2003-02-14T12:01:02.350000Z": to the microsecond, which a span's ends read back exactly (times
// a microsecond apart are one).
std::string isoMicroseconds(double time) {
    // floor rather than truncation keeps the fraction from being negative for times before 1970.
    double whole = std::floor(time);
    auto micro = int64_t(std::llround((time - whole) * 1e6));
    // A fraction such as 0.9999996 rounds to 1000000, which would need seven digits; it is carried
    // into the next second instead.
    if (micro >= 1000000) {
        whole += 1;
        micro -= 1000000;
    }
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, ".%06lldZ", static_cast<long long>(micro));
    // The first 19 characters are the date and time down to the second, so the fraction written
    // here replaces any that formatIsoUtc adds.
    return formatIsoUtc(whole).substr(0, 19) + fraction;
}

// A CSV field: quoted when it holds a comma, a quote or a line break, quotes doubled.
std::string csvField(const std::string& text) {
    // Line breaks count as well as commas and quotes, because an unquoted one would end the
    // manifest's row early.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string decimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// The recordings a span reads, in the order of its segments; gaps have no member and are skipped.
// Only neighbouring repeats are merged, so segments from A, A, B give A, B.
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

// Returns the first problem found, or nothing. The range checks are written as negations with
// isfinite, so NaN and infinity are refused along with values out of range.
std::optional<std::string> clipSettingsProblem(const ClipSettings& s) {
    if (!(std::isfinite(s.pad) && s.pad >= 0 && s.pad <= kMaxClipSeconds))
        return "The padding must be from 0 to " + std::to_string(int(kMaxClipSeconds)) + " s.";
    if (s.length && !(std::isfinite(*s.length) && *s.length > 0 && *s.length <= kMaxClipSeconds))
        return "The length must be above 0 and at most " + std::to_string(int(kMaxClipSeconds)) +
               " s.";
    // A fixed length replaces the selection's own ends, so padding would have no effect beside it.
    if (s.length && s.pad != 0) return "Give the padding or the length, not both.";
    // The format becomes the extension of each clip's name; a slash in it would turn part of that
    // name into a directory. The made-up name "clip." plus the format asks whether an output of
    // that kind exists.
    if (s.format.empty() || s.format.find('/') != std::string::npos ||
        !outputTargetFor("clip." + s.format))
        return "'" + s.format + "' is not a format the clips can be written in (see haru formats).";
    return std::nullopt;
}

// Nothing is created or changed here. A directory that does not exist is no problem, since
// writeClips makes it.
std::optional<std::string> clipsDirectoryProblem(const std::string& directory, bool force) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(directory, ec);
    if (!fs::exists(status)) return std::nullopt;
    if (!fs::is_directory(status)) return "It exists and is not a directory.";
    if (force) return std::nullopt;
    // On an error the iterator equals the end one, just as for an empty directory, so ec has to be
    // looked at afterwards to tell the two apart.
    if (fs::directory_iterator(directory, ec) != fs::directory_iterator())
        return "The directory holds files already; give -f to write the clips among them "
               "(replacing clips of the same names).";
    if (ec) return "Cannot read the directory: " + ec.message();
    return std::nullopt;
}

// Fails as a whole only when the table's selections cannot be read. A selection whose span cannot
// be planned is reported, counted in *failed and left out, and the others go on.
std::optional<std::vector<ClipPlan>> planClips(const Deployment& deployment,
                                               const RavenTable& table,
                                               const ClipSettings& settings, const Reporter& report,
                                               size_t* failed, std::string* error) {
    *failed = 0;
    std::vector<Selection> selections;
    if (!selectionsOfRavenTable(table, deployment, &selections, error)) return std::nullopt;
    // Selection does not supply the table's own number here, so rows[i] is paired with
    // selections[i]; the loop below depends on both lists having the same order and length.
    const std::vector<RavenRow> rows = ravenSelections(table); // in the same order
    // The spans first: clips are numbered by their place in time among all the selections, so
    // that a clip that fails does not renumber the others.
    std::vector<ClipPlan> asked;
    for (size_t i = 0; i < selections.size(); ++i) {
        ClipPlan clip;
        clip.number = rows[i].selection;
        clip.selection = selections[i];
        const Selection& s = clip.selection;
        clip.request.gaps = settings.gaps;
        // For a selection from 10 to 14 s, a length of 2 gives 11 to 13 s, around the centre at
        // 12; a padding of 1 gives 9 to 15 s.
        if (settings.length) {
            const double centre = (s.begin + s.end) / 2;
            clip.request.fromNs = nanosecondsOf(centre - *settings.length / 2);
            clip.request.toNs = nanosecondsOf(centre + *settings.length / 2);
        } else {
            clip.request.fromNs = nanosecondsOf(s.begin - settings.pad);
            clip.request.toNs = nanosecondsOf(s.end + settings.pad);
        }
        // Selections count channels from 1, the request from 0.
        clip.request.channels = {s.channel - 1};
        asked.push_back(std::move(clip));
    }
    // Stable, so selections that start at the same nanosecond keep the table's order and get the
    // same numbers on every run.
    std::stable_sort(asked.begin(), asked.end(), [](const ClipPlan& a, const ClipPlan& b) {
        return a.request.fromNs < b.request.fromNs;
    });
    // At least four digits, and more when the count needs them, so that names sort in order of
    // time: 12000 selections run from 00001 to 12000. It also keeps the subtraction in the padding
    // below from going negative.
    const size_t digits = std::max<size_t>(4, std::to_string(asked.size()).size());
    std::vector<ClipPlan> clips;
    for (size_t i = 0; i < asked.size(); ++i) {
        ClipPlan& clip = asked[i];
        std::string why;
        std::optional<SpanPlan> plan = planSpan(deployment, clip.request, &why);
        if (!plan) {
            report("", selectionText(clip.number) + ": " + why);
            ++*failed;
            continue;
        }
        clip.plan = std::move(*plan);
        // Reads the plan from the clip, so it comes after the move above.
        clip.sources = sourcesOf(deployment, clip.plan);
        // The number is the place among all that were asked for: if the second of three fails, the
        // names start with 0001 and 0003.
        std::string number = std::to_string(i + 1);
        number.insert(0, digits - number.size(), '0');
        // The time is the planned start, which is where the clip's samples begin, not the
        // requested one.
        clip.name = number + "_" + basicTime(clip.plan.startTime) + "." + settings.format;
        clips.push_back(std::move(clip));
    }
    return clips;
}

// One row per clip, in the order given. The pointers are only read, and the clips must live until
// the call returns.
std::string clipsManifestText(const std::vector<const ClipPlan*>& clips) {
    std::string text = "selection,clip,begin_utc,end_utc,low_freq_hz,high_freq_hz,annotation,"
                       "source_files\n";
    for (const ClipPlan* c : clips) {
        // The end follows from the frames planned: 5000 frames at 2000 Hz end 2.5 s after the
        // start.
        const double end = c->plan.startTime + double(c->plan.frames) / c->plan.sampleRate;
        std::string sources;
        for (const std::string& s : c->sources)
            sources += (sources.empty() ? "" : ";") + s;
        // A selection without a number leaves its first field empty, so the columns stay in place.
        text += (c->number ? std::to_string(*c->number) : "") + "," + csvField(c->name) + "," +
                isoMicroseconds(c->plan.startTime) + "," + isoMicroseconds(end) + "," +
                decimals(c->selection.lowFreq) + "," + decimals(c->selection.highFreq) + "," +
                csvField(c->selection.annotation) + "," + csvField(sources) + "\n";
    }
    return text;
}

// Returns how many clips were written. A clip that fails does not stop the others, and
// *manifestFailed tells separately whether the manifest is missing, so a caller needs both to
// judge the run.
size_t writeClips(const Deployment& deployment, const std::vector<ClipPlan>& clips,
                  const std::string& directory, const ClipSettings& settings, unsigned jobs,
                  Progress& progress, const Reporter& report, bool* manifestFailed) {
    *manifestFailed = false;
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) {
        // Without the directory no clip can be written, so the manifest counts as failed too and
        // no work is started.
        report(directory, "Cannot make the directory: " + ec.message());
        *manifestFailed = true;
        return 0;
    }
    const auto pathOf = [&](const std::string& name) {
        return directory.back() == '/' ? directory + name : directory + "/" + name;
    };
    // What the format loses is the same for every clip, so it is said once, with no file name.
    for (const std::string& note : lossNotes("clip." + settings.format))
        report("", note);
    // One char per clip rather than vector<bool>, whose packed bits would make threads writing
    // neighbouring flags race.
    std::vector<char> written(clips.size(), 0);
    ConvertSettings convert;
    convert.overwrite = settings.overwrite;
    convert.report = report;
    // Chunks of one clip let threads take the next as soon as they are free, which evens out clips
    // of different lengths.
    forEachChunk(clips.size(), 1, jobs, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            // A note that names no recording is reported against the clip's own path.
            for (const SpanNote& note : clips[i].plan.notes)
                report(note.file.empty() ? pathOf(clips[i].name) : note.file, note.text);
            SharedProgress share(progress);
            written[i] = extractSpan(deployment, clips[i].plan, pathOf(clips[i].name), convert,
                                     share, false);
        }
    });
    // Collected from the flags after the threads' work, so the manifest follows the order of the
    // clips and not that in which they finished.
    std::vector<const ClipPlan*> done;
    for (size_t i = 0; i < clips.size(); ++i)
        if (written[i]) done.push_back(&clips[i]);
    std::string error;
    // The manifest is replaced whatever settings.overwrite says, and is written even when no clip
    // succeeded, with its header alone.
    if (!writeWholeOutput(pathOf(kClipsManifestName), clipsManifestText(done), true, &error)) {
        report(pathOf(kClipsManifestName), error);
        *manifestFailed = true;
    }
    return done.size();
}

} // namespace haru
