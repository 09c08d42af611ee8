// Frames of a run found in its members by their offsets in the run, read with member readers lent
// out one read at a time.
#include "views/channel_runs.h"

#include "deployment/member_file.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>

namespace haru {

namespace {

// The member readers of the runs of one call. A read takes an idle reader that holds its member
// when there is one (a thread going on through a member reads on without opening it again), else
// the one idle the longest, else a new one: there are never more than reads at once.
class MemberReaders {
  public:
    MemberReaders(const Deployment& deployment, unsigned channel)
        : deployment_(deployment), channel_(channel) {}

    bool read(const Run& run, uint64_t first, float* dst, std::size_t n, std::string* error) {
        const std::vector<Member>& all = deployment_.members();
        size_t index = memberAt(run, first);
        std::unique_ptr<MemberReader> reader = borrow(index);
        bool ok = true;
        while (ok && n > 0) {
            const Member& m = all[index];
            const uint64_t inMember = first - m.offsetInRun;
            const auto count =
                static_cast<unsigned long>(std::min<uint64_t>(n, m.facts.frames - inMember));
            ok = reader->read(index, inMember, count, dst, static_cast<long>(count), error);
            first += count;
            dst += count;
            n -= count;
            ++index;
        }
        const std::lock_guard lock(mutex_);
        idle_.push_back(std::move(reader));
        return ok;
    }

  private:
    // The member of the run that holds the run's frame `frame` (which lies inside the run).
    size_t memberAt(const Run& run, uint64_t frame) const {
        const std::vector<Member>& all = deployment_.members();
        const auto begin = all.begin() + static_cast<std::ptrdiff_t>(run.firstMember);
        const auto end = begin + static_cast<std::ptrdiff_t>(run.memberCount);
        const auto after = std::upper_bound(
            begin, end, frame, [](uint64_t f, const Member& m) { return f < m.offsetInRun; });
        return static_cast<size_t>(after - all.begin()) - 1;
    }

    std::unique_ptr<MemberReader> borrow(size_t index) {
        const std::lock_guard lock(mutex_);
        auto chosen = std::find_if(idle_.begin(), idle_.end(),
                                   [index](const auto& reader) { return reader->holds(index); });
        if (chosen == idle_.end()) chosen = idle_.begin();
        if (chosen == idle_.end())
            return std::make_unique<MemberReader>(deployment_, std::vector<unsigned>{channel_});
        std::unique_ptr<MemberReader> reader = std::move(*chosen);
        idle_.erase(chosen);
        return reader;
    }

    const Deployment& deployment_;
    unsigned channel_;
    std::mutex mutex_;
    std::deque<std::unique_ptr<MemberReader>> idle_; // the longest idle first
};

ChannelRun runOf(const Deployment& deployment, const Run& run,
                 const std::shared_ptr<MemberReaders>& readers) {
    ChannelRun r;
    r.startTime = run.startTime;
    r.sampleRate = run.sampleRate;
    r.frames = run.frames;
    for (size_t i = run.firstMember; i < run.firstMember + run.memberCount; ++i) {
        const Member& m = deployment.members()[i];
        r.members.push_back(
            {m.path, deployment.catalogPathOf(m), m.identity, m.offsetInRun, m.facts.frames});
    }
    r.read = [readers, &run](uint64_t first, float* dst, std::size_t n, std::string* error) {
        return readers->read(run, first, dst, n, error);
    };
    return r;
}

} // namespace

bool runOverlaps(const Run& run, double from, double to) {
    return run.frames > 0 && run.endTime() > from && run.startTime < to;
}

std::vector<ChannelRun> channelRuns(const Deployment& deployment, const std::vector<size_t>& which,
                                    unsigned channel) {
    const auto readers = std::make_shared<MemberReaders>(deployment, channel);
    std::vector<ChannelRun> runs;
    for (const size_t run : which)
        runs.push_back(runOf(deployment, deployment.runs().at(run), readers));
    return runs;
}

std::vector<ChannelRun> channelRuns(const Deployment& deployment, unsigned channel, double from,
                                    double to) {
    std::vector<size_t> which;
    for (size_t r = 0; r < deployment.runs().size(); ++r)
        if (runOverlaps(deployment.runs()[r], from, to)) which.push_back(r);
    return channelRuns(deployment, which, channel);
}

} // namespace haru
