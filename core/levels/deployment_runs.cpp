// Frames of a run found in its members by their offsets in the run.
#include "levels/deployment_runs.h"

#include "deployment/member_file.h"

#include <algorithm>
#include <memory>

namespace haru {

namespace {

// The member reader shared by the runs of one call, and the frames of a run found in it.
class RunFrames {
  public:
    RunFrames(const Deployment& deployment, unsigned channel)
        : deployment_(deployment), members_(deployment, {channel}) {}

    bool read(const Run& run, uint64_t first, float* dst, std::size_t n, std::string* error) {
        const std::vector<Member>& all = deployment_.members();
        while (n > 0) {
            const size_t index = memberAt(run, first);
            const Member& m = all[index];
            const uint64_t inMember = first - m.offsetInRun;
            const auto count =
                static_cast<unsigned long>(std::min<uint64_t>(n, m.facts.frames - inMember));
            if (!members_.read(index, inMember, count, dst, static_cast<long>(count), error))
                return false;
            first += count;
            dst += count;
            n -= count;
        }
        return true;
    }

  private:
    // The member of the run that holds the run's frame `frame` (which lies inside the run).
    size_t memberAt(const Run& run, uint64_t frame) {
        const std::vector<Member>& all = deployment_.members();
        const auto holds = [&](size_t i) {
            return frame >= all[i].offsetInRun && frame - all[i].offsetInRun < all[i].facts.frames;
        };
        // Reads mostly go on in the member of the previous one, or in the next.
        for (const size_t guess : {last_, last_ + 1})
            if (guess >= run.firstMember && guess < run.firstMember + run.memberCount &&
                holds(guess))
                return last_ = guess;
        const auto begin = all.begin() + static_cast<std::ptrdiff_t>(run.firstMember);
        const auto end = begin + static_cast<std::ptrdiff_t>(run.memberCount);
        const auto after = std::upper_bound(
            begin, end, frame, [](uint64_t f, const Member& m) { return f < m.offsetInRun; });
        last_ = static_cast<size_t>(after - all.begin()) - 1;
        return last_;
    }

    const Deployment& deployment_;
    MemberReader members_;
    size_t last_ = 0;
};

} // namespace

bool runOverlaps(const Run& run, double from, double to) {
    return run.frames > 0 && run.endTime() > from && run.startTime < to;
}

std::vector<LevelsRun> levelsRuns(const Deployment& deployment, unsigned channel, double from,
                                  double to) {
    const auto frames = std::make_shared<RunFrames>(deployment, channel);
    std::vector<LevelsRun> runs;
    for (const Run& run : deployment.runs()) {
        if (!runOverlaps(run, from, to)) continue;
        LevelsRun r;
        r.startTime = run.startTime;
        r.sampleRate = run.sampleRate;
        r.frames = run.frames;
        r.read = [frames, &run](uint64_t first, float* dst, std::size_t n, std::string* error) {
            return frames->read(run, first, dst, n, error);
        };
        runs.push_back(std::move(r));
    }
    return runs;
}

} // namespace haru
