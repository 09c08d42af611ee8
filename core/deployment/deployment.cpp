// Ordering the members, and the continuous runs and breaks between them.
#include "deployment/deployment.h"
#include "deployment/found_files.h"
#include "recordings/nanosecond_clock.h"
#include "recordings/recording_file.h"
#include "recordings/time_text.h"

#include <algorithm>
#include <cmath>

namespace haru {

namespace {

// Times closer than this are the same time: it is below the rounding of two doubles near 1.7e9 s
// and below any sample period up to 250 kHz.
constexpr double kSameTime = 1e-6;

bool sameFormat(const RecordingFacts& a, const RecordingFacts& b) {
    return a.sampleRate == b.sampleRate && a.channels == b.channels;
}

} // namespace

// Needs at least one path, since paths[0] is read unconditionally. Three paths starting with "a"
// give "a and 2 other paths".
std::string deploymentName(const std::vector<std::string>& paths) {
    if (paths.size() == 1) return paths[0];
    return paths[0] + " and " + std::to_string(paths.size() - 1) +
           (paths.size() == 2 ? " other path" : " other paths");
}

bool continuesInTime(double gap, double rate) {
    // Small overlaps count like small gaps. At 50 Hz the sample period, 0.02 s, is the limit, so a
    // gap of 0.015 s continues; at 48000 Hz the limit is 0.01 s and it does not.
    return std::fabs(gap) <= std::max(kContinuityTolerance, 1.0 / rate);
}

double Run::timeOf(int64_t frame) const {
    return startTime + static_cast<double>(frame) / sampleRate;
}

int64_t Run::timeNs(int64_t frame) const {
    return NanosecondClock(startTime, sampleRate).at(frame);
}

int64_t Run::frameAtOrAfterNs(int64_t ns) const {
    return NanosecondClock(startTime, sampleRate).firstFrameAtOrAfter(ns);
}

uint64_t Run::firstFrameAtOrAfterNs(int64_t ns) const {
    const int64_t frame = frameAtOrAfterNs(ns);
    // Tested before the cast: a negative frame would turn into a huge unsigned number and come out
    // of min() as `frames`.
    if (frame <= 0) return 0;
    return std::min(static_cast<uint64_t>(frame), frames);
}

uint64_t Run::firstFrameAtOrAfter(double time) const {
    // Above 250 kHz a quarter of the sample period is the smaller of the two, so the slack cannot
    // swallow a whole sample. At 1000 Hz, 2.0000005 s after the start gives ceil(1999.9995) =
    // 2000, the frame at 2 s.
    const double slack = std::min(kSameTime, 0.25 / sampleRate);
    const double frame = std::ceil((time - startTime - slack) * sampleRate);
    // Written as a negation so that NaN also gives 0. Both range tests come before the cast,
    // because converting a double that does not fit the integer type is undefined.
    if (!(frame > 0)) return 0;
    if (frame >= static_cast<double>(frames)) return frames;
    return static_cast<uint64_t>(frame);
}

Deployment::Deployment(std::vector<Member> members, std::vector<Unreadable> unreadable,
                       std::string directory)
    : members_(std::move(members)), unreadable_(std::move(unreadable)),
      directory_(directory.empty() ? absolutePath(".") : std::move(directory)) {
    // The loop below depends on this order: it measures a gap against the preceding member only,
    // and extends the covered span only forwards.
    std::sort(members_.begin(), members_.end(), [](const Member& a, const Member& b) {
        if (a.facts.startTime != b.facts.startTime) return a.facts.startTime < b.facts.startTime;
        return a.path < b.path;
    });
    std::sort(unreadable_.begin(), unreadable_.end(),
              [](const Unreadable& a, const Unreadable& b) { return a.path < b.path; });

    double coveredFrom = 0, coveredTo = 0;
    for (size_t i = 0; i < members_.size(); ++i) {
        Member& m = members_[i];
        const RecordingFacts& f = m.facts;
        bool continues = false;
        if (i > 0) {
            // From the previous member's end as its run's clock counts its frames, so that the
            // gap agrees with the times of the samples (and is taken in nanoseconds, so that 6.5
            // s between hundredths comes out as 6.5).
            const Member& before = members_[i - 1];
            const RecordingFacts& previous = before.facts;
            const int64_t end =
                runs_.back().timeNs(static_cast<int64_t>(before.offsetInRun + previous.frames));
            const double gap = static_cast<double>(nanosecondsOf(f.startTime) - end) / 1e9;
            m.gapBefore = gap;
            const bool inTime = continuesInTime(gap, previous.sampleRate);
            const bool format = !sameFormat(f, previous);
            continues = inTime && !format;
            if (!continues) {
                // In time here means that the format differs, or the member would have continued
                // the run. A gap or overlap keeps its kind even when the format changes too; the
                // break's last field records that.
                const BreakKind kind = inTime    ? BreakKind::Change
                                       : gap > 0 ? BreakKind::Gap
                                                 : BreakKind::Overlap;
                // For a start at 100 s and a gap of 6.5 s this is 93.5 s, the earlier member's end
                // by its run's clock.
                const double where = kind == BreakKind::Gap ? f.startTime - gap : f.startTime;
                // runs_.size() is the index of the run pushed next, so the break has to be
                // recorded before that push.
                breaks_.push_back({runs_.size(), kind, gap, where, format});
            }
        }
        // The first member always opens a run, so runs_.back() exists from here on. Both counts
        // start at 0 and grow below as members join.
        if (!continues) runs_.push_back({i, 0, f.startTime, f.sampleRate, f.channels, 0});
        Run& run = runs_.back();
        m.run = runs_.size() - 1;
        // Taken before this member's frames are added: members of 100 and 50 frames get offsets 0
        // and 100 in a run of 150.
        m.offsetInRun = run.frames;
        run.memberCount += 1;
        run.frames += f.frames;

        // The union of the members' spans, swept in start order.
        const double end = f.endTime();
        // Spans 0-10, 5-8 and 12-15 s add up to 13 s: the second lies inside the first, and the
        // third closes the span 0-10. For the first member the sum added is 0.
        if (i == 0 || f.startTime > coveredTo) {
            recorded_ += coveredTo - coveredFrom;
            coveredFrom = f.startTime;
            coveredTo = end;
        } else {
            coveredTo = std::max(coveredTo, end);
        }
        // An early long member may outlast later ones, so the last member's end is not enough. The
        // first end is taken as it is, which keeps one before 1970 from being raised to 0.
        endTime_ = i == 0 ? end : std::max(endTime_, end);
    }
    // The last span is still open when the loop ends; without members this adds 0.
    recorded_ += coveredTo - coveredFrom;
}

double Deployment::startTime() const {
    return members_.empty() ? 0 : members_.front().facts.startTime;
}

double Deployment::endTime() const {
    return endTime_;
}

double Deployment::recordedSeconds() const {
    return recorded_;
}

std::string Deployment::catalogPathOf(const Member& member) const {
    return absolutePath(member.path.starts_with('/') ? member.path
                                                     : directory_ + "/" + member.path);
}

std::optional<std::pair<std::string, std::string>> noSamplesReport(const Deployment& d) {
    const std::vector<Member>& members = d.members();
    // The empty case needs its own test, as any_of() is false for no members and would let front()
    // be reached or a report be made about nothing.
    if (members.empty() || std::any_of(members.begin(), members.end(),
                                       [](const Member& m) { return m.facts.frames > 0; }))
        return std::nullopt;
    if (members.size() == 1) return std::pair{members.front().path, std::string(kNoSamplesText)};
    return std::pair{std::string(), std::string("the recordings hold no samples")};
}

std::string noRecordedTimeText(const Deployment& deployment, double from, double to) {
    // With neither end finite, the text goes straight from "No recorded time" to the deployment's
    // own bounds.
    const std::string fromText = std::isfinite(from) ? " from " + formatUtc(from) : "";
    const std::string toText = std::isfinite(to) ? " to " + formatUtc(to) : "";
    return "No recorded time" + fromText + toText + "; the deployment runs from " +
           formatUtc(deployment.startTime()) + " to " + formatUtc(deployment.endTime()) + ".";
}

} // namespace haru
