// A deployment: recordings from one instrument, one file after another, as one timeline. Members
// are ordered by start time (ties by path); consecutive members whose samples follow one another
// make a continuous run, in which sample times count on from the run's first member so that the
// rounding of later headers' start times to the hundredth never adds or drops a sample.
#pragma once

#include "deployment/member.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace haru {

// What is said of paths that hold not one recording.
inline constexpr const char* kNoRecordingsText = "No recordings found in the paths given.";

// Header start times carry hundredths: two members are continuous when the later one starts
// within this of the earlier one's end, or within one sample period at slow rates.
inline constexpr double kContinuityTolerance = 0.01;

// What pictures call the deployment of the paths named: the one path, or the first "and N other
// paths".
std::string deploymentName(const std::vector<std::string>& paths);

// Whether a member that starts `gap` seconds after the end of one recorded at `rate` continues it
// in time (a change of rate or channel count ends a run all the same).
bool continuesInTime(double gap, double rate);

// Consecutive members with the same rate and channel count and no gap or overlap between them.
struct Run {
    size_t firstMember = 0;
    size_t memberCount = 0;
    double startTime = 0; // the first member's
    double sampleRate = 0;
    unsigned channels = 0;
    uint64_t frames = 0;

    // The time of the run's frame `frame`: the start plus frame / rate (before the start for a
    // negative frame).
    double timeOf(int64_t frame) const;
    double endTime() const { return timeOf(static_cast<int64_t>(frames)); }
    // The first frame whose time is at or after `time`: 0 before the run, `frames` past its end.
    // Times less than a microsecond apart count as the same (doubles near 1.7e9 s are that coarse).
    uint64_t firstFrameAtOrAfter(double time) const;

    // The same to the nanosecond, the run's frames standing where its clock puts them (its start
    // to the microsecond, frame / rate on, rounded to the nanosecond: recordings/
    // nanosecond_clock.h): the time of a frame in nanoseconds since 1970, the first frame at or
    // after a time as any whole number (negative before the run, past `frames` after it), and the
    // same within the run.
    int64_t timeNs(int64_t frame) const;
    int64_t frameAtOrAfterNs(int64_t ns) const;
    uint64_t firstFrameAtOrAfterNs(int64_t ns) const;
};

enum class BreakKind {
    Gap,     // time without samples
    Overlap, // the later run starts before the earlier one ends
    Change,  // continuous in time, but the rate or the channel count changes
};

// Where one run ends and the next begins.
struct Break {
    size_t run = 0; // the run after the break
    BreakKind kind = BreakKind::Gap;
    double seconds = 0;         // the later run's first member's gapBefore
    double time = 0;            // where it begins: the earlier member's end for a gap, the later
                                // member's start otherwise
    bool formatChanges = false; // the rate or the channel count differs (with any kind)
};

class Deployment {
  public:
    Deployment() = default;
    // Orders the members by start time (ties by path) and the unreadable files by path, and finds
    // the runs and the breaks between them. Members' relative paths are taken from `directory`
    // (default: the working directory), so that a deployment made in one process reads the same
    // files in another whose working directory differs.
    Deployment(std::vector<Member> members, std::vector<Unreadable> unreadable,
               std::string directory = {});

    const std::vector<Member>& members() const { return members_; }
    const std::vector<Unreadable>& unreadable() const { return unreadable_; }
    const std::vector<Run>& runs() const { return runs_; }
    const std::vector<Break>& breaks() const { return breaks_; }
    bool empty() const { return members_.empty(); }

    // From the first member's start to the latest end of any member.
    double startTime() const;
    double endTime() const;
    // The time at least one member covers.
    double recordedSeconds() const;

    // The name the catalogue knows a member by: its absolute path, from the working directory
    // the deployment was made in (for analysis results kept in the catalogue).
    std::string catalogPathOf(const Member& member) const;
    // The directory that members' relative paths are taken from.
    const std::string& directory() const { return directory_; }

  private:
    std::vector<Member> members_;
    std::vector<Unreadable> unreadable_;
    std::vector<Run> runs_;
    std::vector<Break> breaks_;
    double endTime_ = 0;
    double recorded_ = 0;
    std::string directory_; // the working directory when the deployment was made
};

// The recordings all hold no samples: "the recording holds no samples" with the member's path when
// there is one, "the recordings hold no samples" without one for several; nothing when some do.
std::optional<std::pair<std::string, std::string>> noSamplesReport(const Deployment& deployment);

// "No recorded time from A to B; the deployment runs from C to D." for a window [from, to) that
// holds none (an infinite end is left out of the text).
std::string noRecordedTimeText(const Deployment& deployment, double from, double to);

} // namespace haru
