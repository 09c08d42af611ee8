// Planning a span: the runs it touches, the frames of each, and what lies between them. Times are
// nanoseconds since 1970, each run's frames standing where its own clock puts them.
#include "deployment/span.h"
#include "base/amount_text.h"
#include "recordings/time_text.h"

#include <algorithm>
#include <cmath>

namespace haru {

namespace {

constexpr double kNsPerSecond = 1e9;

double secondsOf(int64_t ns) {
    return static_cast<double>(ns) / kNsPerSecond;
}

// The frames of one run that lie in the span.
struct Part {
    size_t run;
    uint64_t first, end;
};

// Time the span holds without samples, and what to do with it.
struct Gap {
    int64_t from = 0;        // where it begins (for messages)
    int64_t seconds = 0;     // its whole length, in nanoseconds (for messages)
    int64_t inSpan = 0;      // how much of it lies in the span, in nanoseconds
    size_t before = 0;       // the members on either side, for messages
    size_t after = 0;        // and the member the fill frames stand for
    uint64_t fillFrames = 0; // the frames that fill it
    size_t run = 0;          // the run on whose clock the fill frames count,
    int64_t runFrame = 0;    // from this frame of it
};

// The member of `run` that holds the run's frame `frame`.
size_t memberAt(const Deployment& d, const Run& run, uint64_t frame) {
    const auto first = d.members().begin() + static_cast<std::ptrdiff_t>(run.firstMember);
    const auto last = first + static_cast<std::ptrdiff_t>(run.memberCount);
    const auto after = std::upper_bound(
        first, last, frame, [](uint64_t f, const Member& m) { return f < m.offsetInRun; });
    return static_cast<size_t>(after - d.members().begin()) - 1;
}

std::string kindText(const Run& run) {
    return formatRateAndChannels(run.sampleRate, run.channels);
}

std::string gapText(int64_t at, int64_t length, const std::string& before,
                    const std::string& after) {
    return "A gap of " + formatDuration(secondsOf(length)) + " from " + formatUtcNanoseconds(at) +
           ", between " + before + " and " + after + ", lies inside the span.";
}

// Whole frames at `rate` in `ns` nanoseconds, rounded.
uint64_t framesIn(int64_t ns, double rate) {
    return static_cast<uint64_t>(std::max<long long>(0, std::llround(secondsOf(ns) * rate)));
}

class Planner {
  public:
    Planner(const Deployment& d, const SpanRequest& request)
        : d_(d), request_(request), from_(request.fromNs), to_(request.toNs) {}

    std::optional<SpanPlan> plan(std::string* error, SpanProblem* problem) {
        const bool planned = checkRequest() && findParts() && checkKinds() && chooseChannels() &&
                             lead() && followAll() && trail();
        if (!planned) {
            *error = error_;
            if (problem) *problem = problem_;
            return std::nullopt;
        }
        noteJoined();
        plan_.startTime = plan_.segments.front().startTime;
        return std::move(plan_);
    }

  private:
    bool refuse(SpanProblem problem, const std::string& text) {
        problem_ = problem;
        error_ = text;
        return false;
    }
    std::string extent() const {
        return d_.empty() ? std::string("there are no recordings")
                          : "the deployment runs from " + formatUtc(d_.startTime()) + " to " +
                                formatUtc(d_.endTime());
    }
    const std::string& path(size_t member) const { return d_.members()[member].path; }
    double rate() const { return plan_.sampleRate; }
    // Whether time without samples is short enough to be the rounding of start times.
    bool negligible(int64_t ns) const { return continuesInTime(secondsOf(ns), rate()); }

    bool checkRequest();
    bool findParts();
    bool checkKinds();
    bool chooseChannels();
    bool lead();
    bool followAll();
    bool follow(const Part& part);
    bool trail();
    bool bridge(const Gap& gap);
    void noteJoined();
    void addFill(uint64_t frames, size_t after, size_t run, int64_t runFrame);
    void addSamples(size_t run, uint64_t first, uint64_t end);

    const Deployment& d_;
    const SpanRequest& request_;
    const int64_t from_, to_;
    SpanPlan plan_;
    SpanProblem problem_ = SpanProblem::Request;
    std::string error_;
    std::vector<Part> parts_;
    int64_t covered_ = 0;      // the time just after the last frame taken
    size_t lastMember_ = 0;    // the member of the last frame taken
    size_t lastRun_ = 0;       // and its run
    uint64_t lastEnd_ = 0;     // the run's frame after it
    size_t joined_ = 0;        // gaps left out
    int64_t joinedLength_ = 0; // and their length in the span
};

bool Planner::checkRequest() {
    if (from_ < to_) return true;
    return refuse(SpanProblem::Request, "The span's start, " + formatUtcNanoseconds(from_) +
                                            ", is not before its end, " +
                                            formatUtcNanoseconds(to_) + "; " + extent() + ".");
}

bool Planner::findParts() {
    const std::vector<Run>& runs = d_.runs();
    for (size_t r = 0; r < runs.size() && runs[r].timeNs(0) < to_; ++r) {
        const uint64_t first = runs[r].firstFrameAtOrAfterNs(from_);
        const uint64_t end = runs[r].firstFrameAtOrAfterNs(to_);
        if (first < end) parts_.push_back({r, first, end});
    }
    if (!parts_.empty()) return true;
    return refuse(SpanProblem::Outside, "No recorded sample lies in the span from " +
                                            formatUtcNanoseconds(from_) + " to " +
                                            formatUtcNanoseconds(to_) + "; " + extent() + ".");
}

bool Planner::checkKinds() {
    const Run& base = d_.runs()[parts_.front().run];
    for (const Part& p : parts_) {
        const Run& run = d_.runs()[p.run];
        if (run.sampleRate == base.sampleRate && run.channels == base.channels) continue;
        return refuse(SpanProblem::Formats,
                      "The span holds recordings of different kinds: " + kindText(base) +
                          ", then " + kindText(run) + " from " + path(memberAt(d_, run, p.first)) +
                          " at " + formatUtc(run.timeOf(static_cast<int64_t>(p.first))) +
                          "; take the parts before and after that time on their own.");
    }
    plan_.sampleRate = base.sampleRate;
    plan_.memberChannels = base.channels;
    return true;
}

bool Planner::chooseChannels() {
    plan_.channels = request_.channels;
    if (plan_.channels.empty())
        for (unsigned c = 0; c < plan_.memberChannels; ++c)
            plan_.channels.push_back(c);
    for (unsigned c : plan_.channels)
        if (c >= plan_.memberChannels)
            return refuse(SpanProblem::Request, "There is no channel " + std::to_string(c + 1) +
                                                    ": the recordings have " +
                                                    std::to_string(plan_.memberChannels) + ".");
    return true;
}

// Before the first part's samples: the span may begin before the deployment's first sample, or
// in a gap between runs. Filled, the frames before the first sample are those whose times,
// counted back on its run's clock, lie in the span.
bool Planner::lead() {
    const Part& part = parts_.front();
    const Run& run = d_.runs()[part.run];
    const int64_t start = run.timeNs(static_cast<int64_t>(part.first));
    const int64_t fill = static_cast<int64_t>(part.first) - run.frameAtOrAfterNs(from_);
    const size_t member = memberAt(d_, run, part.first);
    if (part.run == 0) {
        if (request_.gaps == GapPolicy::Fill)
            addFill(static_cast<uint64_t>(fill), member, part.run,
                    static_cast<int64_t>(part.first) - fill);
        else if (!negligible(start - from_))
            plan_.notes.push_back({"", "The span begins before the deployment's first sample, at " +
                                           formatUtc(run.timeOf(0)) + "."});
    } else if (fill > 0 && (request_.gaps == GapPolicy::Fill || !negligible(start - from_))) {
        // The runs before this one end before the span begins: it begins in a gap.
        int64_t gapStart = INT64_MIN;
        for (size_t r = 0; r < part.run; ++r)
            gapStart = std::max(gapStart, d_.runs()[r].timeNs(int64_t(d_.runs()[r].frames)));
        Gap gap;
        gap.from = gapStart;
        gap.seconds = start - gapStart;
        gap.inSpan = start - from_;
        gap.before = run.firstMember - 1;
        gap.after = member;
        gap.fillFrames = static_cast<uint64_t>(fill);
        gap.run = part.run;
        gap.runFrame = static_cast<int64_t>(part.first) - fill;
        if (!bridge(gap)) return false;
    }
    addSamples(part.run, part.first, part.end);
    return true;
}

bool Planner::followAll() {
    for (size_t k = 1; k < parts_.size(); ++k)
        if (!follow(parts_[k])) return false;
    return true;
}

// A part after the one before: where they overlap, the earlier member's samples are kept; where
// time lies between them, it is a gap.
bool Planner::follow(const Part& part) {
    const Run& run = d_.runs()[part.run];
    uint64_t first = part.first;
    const int64_t start = run.timeNs(static_cast<int64_t>(first));
    if (start < covered_ && !negligible(start - covered_)) {
        const uint64_t kept = std::max(first, run.firstFrameAtOrAfterNs(covered_));
        plan_.notes.push_back({path(memberAt(d_, run, first)),
                               "Overlaps " + path(lastMember_) + " by " +
                                   formatDuration(secondsOf(covered_ - start)) + "; " +
                                   std::to_string(kept - first) +
                                   " of its samples are left out and those of the earlier file "
                                   "kept."});
        first = kept;
        if (first >= part.end) return true;
    }
    const int64_t length = run.timeNs(static_cast<int64_t>(first)) - covered_;
    if (!negligible(length)) {
        Gap gap;
        gap.from = covered_;
        gap.seconds = length;
        gap.inSpan = length;
        gap.before = lastMember_;
        gap.after = memberAt(d_, run, first);
        gap.fillFrames = framesIn(length, rate());
        gap.run = part.run;
        gap.runFrame = static_cast<int64_t>(first) - static_cast<int64_t>(gap.fillFrames);
        if (!bridge(gap)) return false;
    }
    addSamples(part.run, first, part.end);
    return true;
}

// After the last part's samples: the span may end in a gap before the next run, or after the
// deployment's last sample. Filled, the frames after the last sample are those whose times,
// counted on past it on its run's clock, lie in the span (and, in a gap, within it).
bool Planner::trail() {
    const Run& run = d_.runs()[lastRun_];
    const int64_t fill = run.frameAtOrAfterNs(to_) - static_cast<int64_t>(lastEnd_);
    if (fill <= 0) return true;
    const size_t after = parts_.back().run + 1;
    const bool beyond = after >= d_.runs().size();
    if (beyond) {
        if (request_.gaps == GapPolicy::Fill)
            addFill(static_cast<uint64_t>(fill), lastMember_, lastRun_,
                    static_cast<int64_t>(lastEnd_));
        else if (!negligible(to_ - covered_))
            plan_.notes.push_back(
                {"", "The span ends after the deployment's last sample, which ends at " +
                         formatUtcNanoseconds(covered_) + "."});
        return true;
    }
    if (request_.gaps != GapPolicy::Fill && negligible(to_ - covered_)) return true;
    const Run& next = d_.runs()[after];
    Gap gap;
    gap.from = covered_;
    gap.seconds = next.timeNs(0) - covered_;
    gap.inSpan = to_ - covered_;
    gap.before = lastMember_;
    gap.after = next.firstMember;
    gap.fillFrames = std::min(framesIn(gap.seconds, rate()), static_cast<uint64_t>(fill));
    gap.run = lastRun_;
    gap.runFrame = static_cast<int64_t>(lastEnd_);
    return bridge(gap);
}

// A gap inside the span, as the policy takes it.
bool Planner::bridge(const Gap& gap) {
    switch (request_.gaps) {
    case GapPolicy::Fail:
        return refuse(SpanProblem::Gap,
                      gapText(gap.from, gap.seconds, path(gap.before), path(gap.after)));
    case GapPolicy::Fill:
        addFill(gap.fillFrames, gap.after, gap.run, gap.runFrame);
        return true;
    case GapPolicy::Join:
        ++joined_;
        joinedLength_ += gap.inSpan;
        return true;
    }
    return true;
}

void Planner::noteJoined() {
    if (joined_ == 0) return;
    plan_.notes.push_back({"", std::to_string(joined_) + (joined_ == 1 ? " gap" : " gaps") + " (" +
                                   formatDuration(secondsOf(joinedLength_)) +
                                   (joined_ == 1 ? ") is" : " in all) are") +
                                   " left out: the samples last " +
                                   formatDuration(static_cast<double>(plan_.frames) / rate()) +
                                   ", less than the span."});
}

// `frames` fill frames whose first stands at frame `runFrame` of run `run`.
void Planner::addFill(uint64_t frames, size_t after, size_t run, int64_t runFrame) {
    if (frames == 0) return;
    plan_.segments.push_back(
        {true, after, 0, frames, d_.runs()[run].timeOf(runFrame), run, runFrame});
    plan_.frames += frames;
}

void Planner::addSamples(size_t r, uint64_t first, uint64_t end) {
    const std::vector<Member>& members = d_.members();
    const Run& run = d_.runs()[r];
    for (size_t m = memberAt(d_, run, first); first < end; ++m) {
        const Member& member = members[m];
        const uint64_t n = std::min(end, member.offsetInRun + member.facts.frames) - first;
        if (n == 0) continue; // a member without samples
        plan_.segments.push_back({false, m, first - member.offsetInRun, n,
                                  run.timeOf(static_cast<int64_t>(first)), r,
                                  static_cast<int64_t>(first)});
        plan_.frames += n;
        lastMember_ = m;
        first += n;
    }
    covered_ = run.timeNs(static_cast<int64_t>(end));
    lastRun_ = r;
    lastEnd_ = end;
}

} // namespace

std::optional<SpanPlan> planSpan(const Deployment& deployment, const SpanRequest& request,
                                 std::string* error, SpanProblem* problem) {
    return Planner(deployment, request).plan(error, problem);
}

} // namespace haru
