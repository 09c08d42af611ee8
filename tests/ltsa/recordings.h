// Generated recordings for the long-term average tests: continuous runs of member "files" whose
// samples are tones and noise computed from the frame, so that any frame can be read at any time
// and from any thread, and every frame read is counted.
#pragma once

#include "analysis/channel_run.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ltsa_test {

inline constexpr double kDay = 86400;
// 2003-02-14 00:00:00 UTC: the recordings begin on a day boundary.
inline constexpr double kFirstDay = 1045180800;

// A sine of `amplitude` counts from `from` to `to` (seconds since 1970).
struct Tone {
    double frequency, amplitude, from, to;
};

struct RunLayout {
    double start;                       // seconds since 1970
    double rate;                        // Hz
    std::vector<uint64_t> memberFrames; // one member file each
    double noise = 0;                   // RMS of white noise in counts
    std::vector<Tone> tones;
};

// The runs of a deployment; members are named "R.M" after their run and place.
class Recordings {
  public:
    explicit Recordings(std::vector<RunLayout> layouts);
    // The runs, reading through this object (which must outlive them).
    std::vector<haru::ChannelRun> runs();
    // A member's content changed: new samples (the tones given) and a new identity.
    void change(std::size_t run, std::size_t member, const Tone& tone);

    uint64_t framesRead() const { return framesRead_; }
    void resetCount() { framesRead_ = 0; }
    const std::vector<RunLayout>& layouts() const { return layouts_; }

  private:
    float sample(std::size_t run, uint64_t frame) const;

    std::vector<RunLayout> layouts_;
    std::vector<std::vector<haru::FileIdentity>> identities_;
    std::vector<Tone> changes_;            // tones added by change()
    std::vector<std::size_t> changedRuns_; // and the runs they were added to
    std::atomic<uint64_t> framesRead_{0};
};

// `count` members of a day each.
std::vector<uint64_t> days(int count, double rate);

} // namespace ltsa_test
