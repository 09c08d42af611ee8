// Rendering: check, bring the store up to date, stream every member's averages into the columns
// in time order, choose the colour range, draw and write.
#include "pictures/ltsa.h"

#include "base/fail_with.h"
#include "base/number_text.h"
#include "pictures/picture_file.h"
#include "recordings/time_text.h"
#include "store/parallel_load.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <optional>

namespace haru {

namespace {

// Turns runs of recordings into a grid of averaged levels over time and frequency, and that grid
// into a picture file. The settings and runs are checked first, giving one geometry for each run
// at the same index, and the axes are settled from them. The averages are then brought into the
// store, if there is one, and a Streamer adds them to the columns run by run. A pass that breaks
// off leaves half-filled columns, so ltsaColumns() starts them afresh and streams again. Only a
// finished grid gives the colour range, which renderLtsa() needs for drawing.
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
        // The time of the frame after the last one, which is where the run ends.
        last = std::max(last, frameTime(runs[i], runs[i].frames));
        nyquist = std::max(nyquist, runs[i].sampleRate / 2);
        // The narrowest bin of all runs, needed below as the start of a logarithmic axis.
        finest = i == 0 ? geometries[i].binWidth() : std::min(finest, geometries[i].binWidth());
    }
    axes->from = s.from.value_or(first);
    axes->to = s.to.value_or(last);
    // Written as a negation so that a NaN at either end is refused too.
    if (!(axes->to > axes->from))
        return failWith(error, "The span from " + formatUtc(axes->from) + " to " +
                                   formatUtc(axes->to) + " is empty; the recordings run from " +
                                   formatUtc(first) + " to " + formatUtc(last) + ".");
    // A logarithmic axis cannot begin at 0 Hz, so without a set minimum it begins at the narrowest
    // bin's width; a linear one begins at 0.
    axes->frequency = {s.fmin.value_or(s.logFrequency ? finest : 0.0), s.fmax.value_or(nyquist),
                       s.logFrequency};
    if (!(axes->frequency.high > axes->frequency.low))
        return failWith(error, "The lowest frequency " + numberText(axes->frequency.low) +
                                   " Hz is not below the highest " +
                                   numberText(axes->frequency.high) + " Hz.");
    axes->columns = s.look.width;
    axes->rows = s.look.height;
    return true;
}

std::string titleOf(const LtsaPictureSettings& s, const LtsaAxes& axes) {
    // "2003-02-14 00:00:00.00 – 2003-04-08 00:00:00.00 UTC"
    std::string from = formatUtc(axes.from);
    // Cuts the zone off after the last space, since the end of the span names it for both.
    from.resize(from.rfind(' '));
    const std::string span = from + " \xe2\x80\x93 " + formatUtc(axes.to);
    return s.name.empty() ? span : s.name + " \xe2\x80\x94 " + span;
}

// How a pass over the members ended. Done leaves complete columns. Broken means that a stored
// entry gave out, Unread that a member's samples did and it is now among the failures; both can be
// followed by another pass. Failed ends the picture.
enum class Pass { Done, Broken, Unread, Failed };

// Whether the members whose frames a span reads give samples: a read of a frame of each, so that
// a file that cannot be opened is found before any of the member's averages are drawn.
bool probe(const ChannelRun& run, const MemberSpan& span, std::string* error) {
    float sample = 0;
    for (std::size_t m = span.member; m <= span.lastMember; ++m) {
        // The first frame wanted of each member. With readFrom 5000, a member beginning at 4000 is
        // tried at 5000 and the next, beginning at 9000, at 9000, provided that readTo lies beyond
        // it.
        const uint64_t at = std::max(span.readFrom, run.members[m].firstFrame);
        if (at < span.readTo && !run.read(at, &sample, 1, error)) return false;
    }
    return true;
}

// Streams the records of the level drawn, of every member reaching into the span, into the
// columns in order of the runs' start times: from the store where it holds them, else computed.
// Members whose samples could not be read are left out.
struct Streamer {
    const LtsaPictureSettings& settings;
    const std::vector<ChannelRun>& runs;
    const std::vector<LtsaGeometry>& geometries;
    // Indices into runs and geometries, by start time.
    const std::vector<std::size_t>& order;
    LtsaStore* store;
    Progress* progress;
    int level;
    std::vector<LtsaFailure> failures; // members left out, in the order they failed
    AverageComputers computers{};
    std::size_t computed = 0;
    bool skipMissing = false; // members without a current entry are left out, not computed
    int threads = 1;          // that read the store ahead
    std::size_t pending = 0;  // members so left out
    std::size_t stopRun = 0;  // the member whose entry broke off or whose samples failed
    MemberSpan stopSpan{};

    // Asked by both eachMember() and stream(), so a member added to the failures drops out of the
    // next pass altogether.
    bool leftOut(std::size_t run, std::size_t member) const {
        return std::any_of(failures.begin(), failures.end(), [&](const LtsaFailure& f) {
            return f.run == run && f.member == member;
        });
    }

    // Computes a member's averages (into the store, when there is one) and draws their blocks.
    LtsaWork compute(LtsaColumns& columns, const ChannelRun& run, const LtsaGeometry& geometry,
                     const MemberSpan& span, std::string* error) {
        if (!probe(run, span, error)) return LtsaWork::Unread;
        // Each block goes into the columns as soon as it is made. If the samples fail later in the
        // member, its earlier blocks are already in there, and nothing takes them out again; the
        // caller has to begin the columns anew.
        LtsaBlockMaker blocks(level, level,
                              [&columns](int, const LtsaAverage& block, std::string*) {
                                  columns.add(block);
                                  return true;
                              });
        const AverageSink draw = [&blocks](const LtsaAverage& average, std::string* sinkError) {
            return blocks.add(average, sinkError);
        };
        AverageComputer& computer = computers.forGeometry(geometry);
        LtsaWork done = LtsaWork::Done;
        // With a store, one run through the samples both writes the entry and feeds the drawing;
        // without one, the averages are only drawn.
        if (store != nullptr)
            done = computeLtsaEntry(computer, run, span,
                                    ltsaEntryKey(settings.averages, geometry, run, span), *store,
                                    draw, progress, error);
        else if (!computer.compute(run, span, draw, progress, error))
            done = LtsaWork::Unread;
        if (done != LtsaWork::Done) return done;
        ++computed;
        // Blocks are finished once the whole member has gone through. An error here is no fault of
        // the samples, so it ends the picture instead of leaving the member out.
        return blocks.finish(error) ? LtsaWork::Done : LtsaWork::Failed;
    }

    // The members that reach into the span and are not left out, in the order they are drawn.
    template <typename Each> void eachMember(const LtsaAxes& axes, Each each) const {
        // The order and the tests here must match the loop in stream(), which takes the loaded
        // members one by one without comparing keys. A member skipped in one place only would
        // shift all that follow onto the wrong runs.
        for (const std::size_t r : order)
            for (std::size_t m = 0; m < runs[r].members.size(); ++m) {
                const MemberSpan span = memberSpan(geometries[r], runs[r], m);
                if (spanReaches(runs[r], span, axes.from, axes.to) && !leftOut(r, m)) each(r, span);
            }
    }

    Pass stream(LtsaColumns& columns, std::string* error) {
        const LtsaAxes& axes = columns.axes();
        // Counted anew in each pass, or a second pass would count the same members twice.
        pending = 0;
        // The stored members' records are read, decompressed and reduced to rows ahead, on the
        // threads; they are added here in order.
        std::optional<ParallelLoad> stored;
        if (store != nullptr) {
            std::vector<StoredMember> members;
            eachMember(axes, [&](std::size_t r, const MemberSpan& span) {
                // The last value is the number of averages: from 10 up to but not including 25
                // makes 15.
                members.push_back({ltsaEntryKey(settings.averages, geometries[r], runs[r], span),
                                   geometries[r], span.endAverage - span.firstAverage});
            });
            stored.emplace(*store, std::move(members), level, columns, threads);
        }
        const auto addRows = [&columns](const LtsaAverage& record, std::span<const double> rows) {
            columns.addRows(record, rows);
        };
        for (const std::size_t r : order) {
            const ChannelRun& run = runs[r];
            const LtsaGeometry& geometry = geometries[r];
            for (std::size_t m = 0; m < run.members.size(); ++m) {
                const MemberSpan span = memberSpan(geometry, run, m);
                // Skipped before next() is called, as eachMember() did not list this member
                // either.
                if (!spanReaches(run, span, axes.from, axes.to) || leftOut(r, m)) continue;
                // Noted before loading, so that after a broken entry the caller knows which member
                // to compute again.
                stopRun = r;
                stopSpan = span;
                // Without a store, every member counts as missing and is computed below.
                const EntryLoad load = stored ? stored->next(addRows, nullptr) : EntryLoad::Missing;
                switch (load) {
                case EntryLoad::Loaded:
                    break;
                case EntryLoad::Failed:
                    return Pass::Failed;
                case EntryLoad::Broken:
                    return Pass::Broken;
                case EntryLoad::Missing: // no store, or changed since it was brought up to date
                    // The member stays blank in the columns and is only counted, for the summary.
                    if (skipMissing) {
                        ++pending;
                        break;
                    }
                    switch (compute(columns, run, geometry, span, error)) {
                    case LtsaWork::Done:
                    case LtsaWork::Current:
                        break;
                    case LtsaWork::Unread:
                        // Recorded before returning, so that the next pass leaves the member out.
                        // The text is copied because a later failure may overwrite *error.
                        failures.push_back({r, m, *error});
                        return Pass::Unread;
                    case LtsaWork::Failed:
                        return Pass::Failed;
                    }
                    break;
                }
            }
        }
        return Pass::Done;
    }
};

} // namespace

// Checks what the settings alone can tell. Whether a span with one open end is empty depends on
// the recordings, and axesFor() finds that out later.
bool validateLtsaPicture(const LtsaPictureSettings& s, std::string* error) {
    if (!validateLtsaSettings(s.averages, error) || !validateLook(s.look, error)) return false;
    // An end that is not set is passed over; infinities and NaN are refused before the two are
    // compared or formatted.
    for (const auto& [name, value] : {std::pair{"start", s.from}, std::pair{"end", s.to}})
        if (value && !std::isfinite(*value))
            return failWith(error, std::string("The span's ") + name + " is not a time.");
    if (s.from && s.to && !(*s.from < *s.to))
        return failWith(error, "The span's start " + formatUtc(*s.from) +
                                   " is not before its end " + formatUtc(*s.to) + ".");
    return validateFrequencyRange(s.fmin, s.fmax, s.logFrequency, error);
}

// Checks the input, fills the store, then streams until a pass gets through. When it returns
// false, *columns may hold a partly filled grid, which must not be drawn.
bool ltsaColumns(const LtsaPictureSettings& settings, const std::vector<ChannelRun>& runs,
                 LtsaStore* store, int threads, MissingAverages missing,
                 std::optional<LtsaColumns>* columns, std::string* error, Progress* progress,
                 LtsaSummary* summary) {
    std::vector<LtsaGeometry> geometries;
    LtsaAxes axes;
    if (!validateLtsaPicture(settings, error) || !checkRuns(settings, runs, &geometries, error) ||
        !axesFor(settings, runs, geometries, &axes, error))
        return false;
    // Indices are sorted and not the runs, so that failures can name a run by the caller's own
    // index. Starts of 30, 10 and 20 give the order 1, 2, 0; runs that start together keep the
    // order they were given in.
    std::vector<std::size_t> order(runs.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&runs](std::size_t a, std::size_t b) {
        return runs[a].startTime < runs[b].startTime;
    });
    try {
        LtsaFillSummary filled;
        // Skipping takes effect only with a store. Without one there is nothing else to draw from,
        // so the averages are computed whatever `missing` says.
        const bool skipMissing = store != nullptr && missing == MissingAverages::Skip;
        if (skipMissing) {
            // Nothing is computed: what the store holds is drawn.
        } else if (store != nullptr) {
            if (!fillLtsaCache(runs, settings.averages, axes.from, axes.to, *store, threads,
                               progress, error, &filled))
                return false;
        } else if (progress != nullptr) {
            // Without a store the samples are read while streaming, so the total is the frames of
            // all members that reach into the span: reading from 1000 to 5000 adds 4000.
            uint64_t frames = 0;
            for (std::size_t r = 0; r < runs.size(); ++r)
                for (std::size_t m = 0; m < runs[r].members.size(); ++m)
                    if (const MemberSpan span = memberSpan(geometries[r], runs[r], m);
                        spanReaches(runs[r], span, axes.from, axes.to))
                        frames += span.readTo - span.readFrom;
            progress->setTotal(frames);
        }

        // The level is chosen by the time one column covers: a day over 1200 columns is 72 s each.
        // Members that already failed while the store was filled go in as failures, so the first
        // pass leaves them out.
        Streamer streamer{
            settings,
            runs,
            geometries,
            order,
            store,
            progress,
            ltsaLevelFor(settings.averages.average, (axes.to - axes.from) / axes.columns),
            filled.failures};
        streamer.skipMissing = skipMissing;
        streamer.threads = threads;
        // The columns are begun again when a member's samples fail half-way (the member left out
        // this time), and, once, when an entry breaks off half-way (changed while being read; it
        // is computed anew).
        for (bool mended = false;;) {
            // Replaces whatever an earlier pass had added; without this, members drawn before the
            // break would be averaged in twice.
            columns->emplace(axes, settings.calibration);
            const Pass pass = streamer.stream(**columns, error);
            if (pass == Pass::Done) break;
            // This cannot go on for ever: each such pass adds a member to the failures, and the
            // next one no longer tries it.
            if (pass == Pass::Unread) continue;
            const ChannelRun& run = runs[streamer.stopRun];
            // Only one broken entry is mended in a call. A second one, of whatever member, ends it
            // with that member's name in the message.
            if (pass == Pass::Failed || mended)
                return failWith(error, pass == Pass::Failed
                                           ? *error
                                           : run.members[streamer.stopSpan.member].name +
                                                 ": its cached averages changed while being read.");
            mended = true;
            const LtsaGeometry& geometry = geometries[streamer.stopRun];
            // A pass ends as broken only when loading from the store, so there is a store here.
            // The sink is empty because nothing is drawn now: the next pass loads the new entry
            // along with the others.
            switch (
                computeLtsaEntry(streamer.computers.forGeometry(geometry), run, streamer.stopSpan,
                                 ltsaEntryKey(settings.averages, geometry, run, streamer.stopSpan),
                                 *store, {}, nullptr, error, true)) {
            case LtsaWork::Done:
            case LtsaWork::Current:
                break;
            case LtsaWork::Unread:
                // The entry cannot be made again without the samples, so the member is left out
                // and the loop goes round once more.
                streamer.failures.push_back({streamer.stopRun, streamer.stopSpan.member, *error});
                break;
            case LtsaWork::Failed:
                return false;
            }
        }
        (*columns)->finish();
        if (summary != nullptr) {
            // They were added as they occurred, in filling and then by start time; the summary
            // lists them by run and member, so (1, 0), (0, 3) becomes (0, 3), (1, 0).
            std::sort(streamer.failures.begin(), streamer.failures.end(),
                      [](const LtsaFailure& a, const LtsaFailure& b) {
                          return std::pair(a.run, a.member) < std::pair(b.run, b.member);
                      });
            summary->axes = axes;
            // Taken from the finished columns, as automatic ends depend on all the levels drawn.
            summary->range = colourRange(settings.look, (*columns)->levels());
            summary->averages = (*columns)->averagesAdded();
            summary->level = streamer.level;
            // Adds the members computed while filling the store to those computed while streaming.
            summary->computed = filled.computed + streamer.computed;
            summary->current = filled.current;
            summary->failures = std::move(streamer.failures);
            summary->pending = streamer.pending;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return failWith(error, "Not enough memory for a picture of this size.");
    }
}

// Gathers everything in a summary of its own and hands it over only after the picture is written,
// so a failure leaves the caller's untouched.
bool renderLtsa(const LtsaPictureSettings& settings, const std::vector<ChannelRun>& runs,
                LtsaStore* store, int threads, PictureFile& picture, std::string* error,
                Progress* progress, LtsaSummary* summary) {
    std::optional<LtsaColumns> columns;
    LtsaSummary drawn;
    if (!ltsaColumns(settings, runs, store, threads, MissingAverages::Compute, &columns, error,
                     progress, &drawn))
        return false;
    // Members left out are the caller's to report; one that cannot be told fails the picture.
    if (summary == nullptr && !drawn.failures.empty())
        return failWith(error, drawn.failures.front().text);
    try {
        const LtsaLook look{drawn.range, findColormap(settings.look.colormap),
                            titleOf(settings, drawn.axes), settings.calibration.psdUnit()};
        // Kept in the summary too, so that the caller learns where things were drawn.
        drawn.layout = ltsaLayout(settings.look.width, settings.look.height);
        const LtsaLayout& layout = drawn.layout;
        if (!picture.write(
                layout.imageWidth, layout.imageHeight,
                [&](cairo_t* cr, int, int) { return drawLtsa(cr, layout, *columns, look); }, error))
            return false;
    } catch (const std::bad_alloc&) {
        return failWith(error, "Not enough memory for a picture of this size.");
    }
    if (summary != nullptr) *summary = std::move(drawn);
    return true;
}

bool renderLtsa(const LtsaPictureSettings& settings, const std::vector<ChannelRun>& runs,
                LtsaStore* store, int threads, const std::string& path, std::string* error,
                Progress* progress, LtsaSummary* summary) {
    // Prepared before the averages are worked out, so that a path it turns down ends the call
    // without that work.
    const auto picture = PictureFile::prepare(path, {}, true, error);
    return picture &&
           renderLtsa(settings, runs, store, threads, *picture, error, progress, summary);
}

} // namespace haru
