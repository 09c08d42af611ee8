// Rendering: check, bring the store up to date, stream every member's averages into the columns
// in time order, choose the colour range, draw and write.
#include "pictures/ltsa.h"

#include "analysis/ltsa/fill.h"
#include "analysis/spectrogram.h"
#include "pictures/picture_file.h"
#include "recordings/fail_with.h"
#include "recordings/number_text.h"
#include "recordings/time_text.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <optional>

namespace haru {

namespace {

// The settings the spectrogram shares with the picture, for its checks and its colour range.
SpectrogramSettings lookOf(const LtsaPictureSettings& s) {
    SpectrogramSettings look;
    look.minDb = s.minDb;
    look.maxDb = s.maxDb;
    look.width = s.width;
    look.height = s.height;
    look.colormap = s.colormap;
    return look;
}

bool checkRuns(const LtsaPictureSettings& settings, const std::vector<ChannelRun>& runs,
               std::vector<LtsaGeometry>* geometries, std::string* error) {
    if (runs.empty()) return failWith(error, "There are no recordings to draw.");
    for (const ChannelRun& run : runs) {
        std::string text;
        LtsaGeometry geometry;
        if (!checkTiledRun(run, &text) ||
            !ltsaGeometry(settings.averages, run.sampleRate, &geometry, &text))
            return failWith(error, "The recordings from " + formatUtc(run.startTime) + ": " + text);
        geometries->push_back(geometry);
    }
    return true;
}

// The span and the frequency axis: the settings' or the runs' own.
bool axesFor(const LtsaPictureSettings& s, const std::vector<ChannelRun>& runs,
             const std::vector<LtsaGeometry>& geometries, LtsaAxes* axes, std::string* error) {
    double first = runs.front().startTime, last = first, nyquist = 0, finest = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        first = std::min(first, runs[i].startTime);
        last = std::max(last, frameTime(runs[i], runs[i].frames));
        nyquist = std::max(nyquist, runs[i].sampleRate / 2);
        finest = i == 0 ? geometries[i].binWidth() : std::min(finest, geometries[i].binWidth());
    }
    axes->from = s.from.value_or(first);
    axes->to = s.to.value_or(last);
    if (!(axes->to > axes->from))
        return failWith(error, "The span from " + formatUtc(axes->from) + " to " +
                                   formatUtc(axes->to) + " is empty; the recordings run from " +
                                   formatUtc(first) + " to " + formatUtc(last) + ".");
    axes->frequency = {s.fmin.value_or(s.logFrequency ? finest : 0.0), s.fmax.value_or(nyquist),
                       s.logFrequency};
    if (!(axes->frequency.high > axes->frequency.low))
        return failWith(error, "The lowest frequency " + numberText(axes->frequency.low) +
                                   " Hz is not below the highest " +
                                   numberText(axes->frequency.high) + " Hz.");
    axes->columns = s.width;
    axes->rows = s.height;
    return true;
}

std::string titleOf(const LtsaPictureSettings& s, const LtsaAxes& axes) {
    // "2003-02-14 00:00:00.00 – 2003-04-08 00:00:00.00 UTC"
    std::string from = formatUtc(axes.from);
    from.resize(from.rfind(' '));
    const std::string span = from + " \xe2\x80\x93 " + formatUtc(axes.to);
    return s.name.empty() ? span : s.name + " \xe2\x80\x94 " + span;
}

enum class Pass { Done, Broken, Failed };

// Streams the records of the level drawn, of every member reaching into the span, into the
// columns in order of the runs' start times: from the store where it holds them, else computed.
struct Streamer {
    const LtsaPictureSettings& settings;
    const std::vector<ChannelRun>& runs;
    const std::vector<LtsaGeometry>& geometries;
    const std::vector<std::size_t>& order;
    LtsaStore* store;
    Progress* progress;
    int level;
    AverageComputers computers{};
    std::size_t computed = 0;
    const ChannelRun* brokenRun = nullptr; // the member whose entry broke off, for computing anew
    MemberSpan brokenSpan{};

    // Computes a member's averages (into the store, when there is one) and draws their blocks.
    bool compute(LtsaColumns& columns, const ChannelRun& run, const LtsaGeometry& geometry,
                 const MemberSpan& span, std::string* error) {
        LtsaBlockMaker blocks(level, level,
                              [&columns](int, const LtsaAverage& block, std::string*) {
                                  columns.add(block);
                                  return true;
                              });
        const AverageSink draw = [&blocks](const LtsaAverage& average, std::string* sinkError) {
            return blocks.add(average, sinkError);
        };
        AverageComputer& computer = computers.forGeometry(geometry);
        std::string text;
        if (store != nullptr) {
            if (!computeLtsaEntry(computer, run, span,
                                  ltsaEntryKey(settings.averages, geometry, run, span), *store,
                                  draw, progress, error))
                return false;
        } else if (!computer.compute(run, span, draw, progress, &text)) {
            return failWith(error, run.members[span.member].name + ": " + text);
        }
        ++computed;
        return blocks.finish(error);
    }

    Pass stream(LtsaColumns& columns, std::string* error) {
        const AverageSink draw = [&columns](const LtsaAverage& record, std::string*) {
            columns.add(record);
            return true;
        };
        const LtsaAxes& axes = columns.axes();
        for (const std::size_t r : order) {
            const ChannelRun& run = runs[r];
            const LtsaGeometry& geometry = geometries[r];
            for (std::size_t m = 0; m < run.members.size(); ++m) {
                const MemberSpan span = memberSpan(geometry, run, m);
                if (!spanReaches(run, span, axes.from, axes.to)) continue;
                EntryLoad load = EntryLoad::Missing;
                if (store != nullptr)
                    load = loadLtsaEntry(
                        *store, ltsaEntryKey(settings.averages, geometry, run, span), geometry,
                        span.endAverage - span.firstAverage, level, draw, error);
                switch (load) {
                case EntryLoad::Loaded:
                    break;
                case EntryLoad::Failed:
                    return Pass::Failed;
                case EntryLoad::Broken:
                    brokenRun = &run;
                    brokenSpan = span;
                    return Pass::Broken;
                case EntryLoad::Missing: // no store, or changed since it was brought up to date
                    if (!compute(columns, run, geometry, span, error)) return Pass::Failed;
                    break;
                }
            }
        }
        return Pass::Done;
    }
};

} // namespace

bool validateLtsaPicture(const LtsaPictureSettings& s, std::string* error) {
    if (!validateLtsaSettings(s.averages, error) || !validateSettings(lookOf(s), error))
        return false;
    for (const auto& [name, value] : {std::pair{"start", s.from}, std::pair{"end", s.to}})
        if (value && !std::isfinite(*value))
            return failWith(error, std::string("The span's ") + name + " is not a time.");
    if (s.from && s.to && !(*s.from < *s.to))
        return failWith(error, "The span's start " + formatUtc(*s.from) +
                                   " is not before its end " + formatUtc(*s.to) + ".");
    for (const auto& [name, value] : {std::pair{"lowest", s.fmin}, std::pair{"highest", s.fmax}})
        if (value && !(std::isfinite(*value) && *value >= 0))
            return failWith(error, std::string("The ") + name + " frequency " + numberText(*value) +
                                       " Hz is not a frequency of 0 Hz or more.");
    if (s.logFrequency && s.fmin && *s.fmin == 0)
        return failWith(error, "A logarithmic frequency axis cannot reach down to 0 Hz; give a "
                               "lowest frequency above 0.");
    if (s.fmin && s.fmax && !(*s.fmin < *s.fmax))
        return failWith(error, "The lowest frequency " + numberText(*s.fmin) +
                                   " Hz is not below the highest " + numberText(*s.fmax) + " Hz.");
    return true;
}

bool renderLtsa(const LtsaPictureSettings& settings, const std::vector<ChannelRun>& runs,
                LtsaStore* store, int threads, PictureFile& picture, std::string* error,
                Progress* progress, LtsaSummary* summary) {
    std::vector<LtsaGeometry> geometries;
    LtsaAxes axes;
    if (!validateLtsaPicture(settings, error) || !checkRuns(settings, runs, &geometries, error) ||
        !axesFor(settings, runs, geometries, &axes, error))
        return false;
    std::vector<std::size_t> order(runs.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&runs](std::size_t a, std::size_t b) {
        return runs[a].startTime < runs[b].startTime;
    });
    try {
        LtsaFillSummary filled;
        if (store != nullptr) {
            if (!fillLtsaCache(runs, settings.averages, axes.from, axes.to, *store, threads,
                               progress, error, &filled))
                return false;
        } else if (progress != nullptr) {
            uint64_t frames = 0;
            for (std::size_t r = 0; r < runs.size(); ++r)
                for (std::size_t m = 0; m < runs[r].members.size(); ++m)
                    if (const MemberSpan span = memberSpan(geometries[r], runs[r], m);
                        spanReaches(runs[r], span, axes.from, axes.to))
                        frames += span.readTo - span.readFrom;
            progress->setTotal(frames);
        }

        Streamer streamer{
            settings,
            runs,
            geometries,
            order,
            store,
            progress,
            ltsaLevelFor(settings.averages.average, (axes.to - axes.from) / axes.columns)};
        std::optional<LtsaColumns> columns;
        // An entry that breaks off half-way (changed while being read) is computed anew and the
        // columns begun again, once.
        for (int attempt = 0;; ++attempt) {
            columns.emplace(axes, settings.calibration);
            const Pass pass = streamer.stream(*columns, error);
            if (pass == Pass::Done) break;
            if (pass == Pass::Failed || attempt > 0) {
                if (pass == Pass::Broken)
                    *error = streamer.brokenRun->members[streamer.brokenSpan.member].name +
                             ": its cached averages changed while being read.";
                return false;
            }
            const ChannelRun& run = *streamer.brokenRun;
            const LtsaGeometry& geometry = geometries[std::size_t(&run - runs.data())];
            if (!computeLtsaEntry(
                    streamer.computers.forGeometry(geometry), run, streamer.brokenSpan,
                    ltsaEntryKey(settings.averages, geometry, run, streamer.brokenSpan), *store, {},
                    nullptr, error))
                return false;
        }
        columns->finish();

        const LtsaLook look{colourRange(lookOf(settings), columns->levels()),
                            findColormap(settings.colormap), titleOf(settings, axes),
                            settings.calibration.psdUnit()};
        const LtsaLayout layout = ltsaLayout(settings.width, settings.height);
        if (!picture.write(
                layout.imageWidth, layout.imageHeight,
                [&](cairo_t* cr, int, int) { return drawLtsa(cr, layout, *columns, look); }, error))
            return false;
        if (summary != nullptr)
            *summary = {layout,         axes,
                        look.range,     columns->averagesAdded(),
                        streamer.level, filled.computed + streamer.computed,
                        filled.current};
        return true;
    } catch (const std::bad_alloc&) {
        return failWith(error, "Not enough memory for a picture of this size.");
    }
}

bool renderLtsa(const LtsaPictureSettings& settings, const std::vector<ChannelRun>& runs,
                LtsaStore* store, int threads, const std::string& path, std::string* error,
                Progress* progress, LtsaSummary* summary) {
    const auto picture = PictureFile::prepare(path, {}, true, error);
    return picture &&
           renderLtsa(settings, runs, store, threads, *picture, error, progress, summary);
}

} // namespace haru
