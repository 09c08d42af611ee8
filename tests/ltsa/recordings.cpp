/*
 * Computes each sample from the layout, the added tones and the frame number and stores none, so
 * repeated or out-of-order reads agree. The constructor gives each member a made-up file identity,
 * and runs() turns the layouts into channel runs whose readers call back into sample(). change()
 * adds a tone that runs already handed out pick up at once. It must not overlap a read, because
 * sample() walks the tone lists without a lock.
 */
#include "recordings.h"

#include "recordings/sample_range.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ltsa_test {

namespace {

// A deterministic value in [-1, 1) for a frame (splitmix64).
double noiseAt(uint64_t run, uint64_t frame) {
    // With run + 1, frame 0 of run 0 does not start from zero, which the mixing would leave at
    // zero and return as -1.
    uint64_t z = frame * 0x9e3779b97f4a7c15u + (run + 1) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    z ^= z >> 31;
    return double(z >> 11) / double(uint64_t(1) << 52) - 1;
}

} // namespace

Recordings::Recordings(std::vector<RunLayout> layouts) : layouts_(std::move(layouts)) {
    uint64_t inode = 1000;
    for (const RunLayout& layout : layouts_) {
        auto& ids = identities_.emplace_back();
        for (const uint64_t frames : layout.memberFrames)
            ids.push_back({1, inode++, 256 + 2 * frames, 1'700'000'000'000'000'000});
    }
}

float Recordings::sample(std::size_t run, uint64_t frame) const {
    const RunLayout& layout = layouts_[run];
    const double t = layout.start + double(frame) / layout.rate;
    // Uniform noise of that RMS: sqrt(3) times the RMS at the ends.
    double value = layout.noise * std::sqrt(3.0) * noiseAt(run, frame);
    // The phase counts from the run's first frame, not from tone.from, so tones of one frequency
    // stay in phase whenever they begin.
    const auto addTone = [&](const Tone& tone) {
        if (t >= tone.from && t < tone.to)
            value += tone.amplitude *
                     std::sin(2 * std::numbers::pi * tone.frequency * double(frame) / layout.rate);
    };
    for (const Tone& tone : layout.tones)
        addTone(tone);
    for (std::size_t i = 0; i < changes_.size(); ++i)
        if (changedRuns_[i] == run) addTone(changes_[i]);
    return std::clamp(float(std::round(value)), haru::kMinSample, haru::kMaxSample);
}

std::vector<haru::ChannelRun> Recordings::runs() {
    std::vector<haru::ChannelRun> runs;
    for (std::size_t r = 0; r < layouts_.size(); ++r) {
        const RunLayout& layout = layouts_[r];
        haru::ChannelRun run;
        run.startTime = layout.start;
        run.sampleRate = layout.rate;
        for (std::size_t m = 0; m < layout.memberFrames.size(); ++m) {
            const std::string name = std::to_string(r) + "." + std::to_string(m);
            // run.frames is still the sum of the earlier members here, which is this member's
            // first frame.
            run.members.push_back(
                {name, name, identities_[r][m], run.frames, layout.memberFrames[m]});
            run.frames += layout.memberFrames[m];
        }
        // The total is captured by value because run is moved away below.
        run.read = [this, r, total = run.frames](uint64_t first, float* dst, std::size_t n,
                                                 std::string* error) {
            if (first + n > total) {
                *error = "read past the run's end";
                return false;
            }
            for (std::size_t i = 0; i < n; ++i)
                dst[i] = sample(r, first + i);
            framesRead_ += n;
            return true;
        };
        runs.push_back(std::move(run));
    }
    return runs;
}

void Recordings::change(std::size_t run, std::size_t member, const Tone& tone) {
    // The two lists are parallel: entry i of one belongs to entry i of the other.
    changes_.push_back(tone);
    changedRuns_.push_back(run);
    identities_[run][member].mtimeNs += 1'000'000'000;
}

std::vector<uint64_t> days(int count, double rate) {
    return std::vector<uint64_t>(std::size_t(count), uint64_t(std::llround(kDay * rate)));
}

} // namespace ltsa_test
