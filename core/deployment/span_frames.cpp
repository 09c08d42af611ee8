// Stretches of a plan read through span readers of their own, converted block by block.
#include "deployment/span_frames.h"

#include "base/number_text.h"
#include "deployment/span_reader.h"
#include "recordings/nanosecond_clock.h"
#include "recordings/threaded_read.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace haru {

namespace {

// Calls piece(k, skip, count, at) for each segment k holding frames of [first, end): `count` of
// its frames from its frame `skip`, which are the stretch's frames from `at`.
template <typename Piece>
void forEachPiece(const SpanPlan& plan, uint64_t first, uint64_t end, Piece piece) {
    uint64_t begin = 0; // the plan's frame that segment k begins with
    // With segments of 100, 50 and 200 frames, the stretch [120, 180) calls piece(1, 20, 30, 0)
    // and then piece(2, 0, 30, 30). An empty stretch inside a segment still yields one call, with
    // a count of 0.
    for (size_t k = 0; k < plan.segments.size() && begin < end; ++k) {
        const uint64_t n = plan.segments[k].frames;
        if (begin + n > first) {
            const uint64_t from = std::max(first, begin), to = std::min(end, begin + n);
            piece(k, from - begin, to - from, from - first);
        }
        begin += n;
    }
}

// Frames [first, end) of the plan as a plan of their own.
SpanPlan stretchOf(const SpanPlan& plan, uint64_t first, uint64_t end) {
    // The copy keeps the channels and the sample rate; segments, notes and the frame count are
    // then replaced by the stretch's own.
    SpanPlan stretch = plan;
    stretch.segments.clear();
    stretch.notes.clear();
    stretch.frames = end - first;
    forEachPiece(plan, first, end, [&](size_t k, uint64_t skip, uint64_t count, uint64_t) {
        SpanSegment s = plan.segments[k];
        // A gap's firstFrame stays 0, since it has no place in a member; only its start time and
        // length change.
        if (!s.gap) s.firstFrame += skip;
        s.startTime += static_cast<double>(skip) / plan.sampleRate;
        s.frames = count;
        stretch.segments.push_back(s);
    });
    if (!stretch.segments.empty()) stretch.startTime = stretch.segments.front().startTime;
    return stretch;
}

// The run on whose clock a segment's frames stand, and the run's frame its first frame is: for
// samples their own; for a gap the run after it, counted back, or at the span's end the run
// before it, counted on.
struct SegmentClock {
    const Run* run = nullptr; // none: a plan of a gap alone, timed by its own start
    int64_t runFrame = 0;
};

SegmentClock samplesClock(const Deployment& d, const SpanSegment& s) {
    const Member& m = d.members()[s.member];
    // Adding the member's offset in its run turns a frame of the file into a frame of the run, so
    // times don't depend on the file's own header.
    return {&d.runs()[m.run], static_cast<int64_t>(m.offsetInRun + s.firstFrame)};
}

SegmentClock clockOf(const Deployment& d, const SpanPlan& plan, size_t k) {
    const std::vector<SpanSegment>& segments = plan.segments;
    const SpanSegment& s = segments[k];
    if (!s.gap) return samplesClock(d, s);
    if (k + 1 < segments.size() && !segments[k + 1].gap) {
        SegmentClock next = samplesClock(d, segments[k + 1]);
        // Counting back makes the gap's last frame fall just before the next sample: 100 gap
        // frames ahead of run frame 0 begin at -100 and end at -1, which is why run frames are
        // signed.
        next.runFrame -= static_cast<int64_t>(s.frames);
        return next;
    }
    if (k > 0 && !segments[k - 1].gap) {
        SegmentClock before = samplesClock(d, segments[k - 1]);
        // A gap after a segment that begins at run frame 500 and holds 200 frames starts at 700,
        // the first frame past those samples.
        before.runFrame += static_cast<int64_t>(segments[k - 1].frames);
        return before;
    }
    return {};
}

template <typename T> void fillValues(T value, size_t count, void* out) {
    std::fill_n(static_cast<T*>(out), count, value);
}

// The casts rely on storable() having accepted the value, as readSpanFrames checks before any
// thread starts; converting a double outside an integer type's range is undefined. The count is of
// values, not of frames.
void fillFrames(SampleType type, double value, size_t count, void* out) {
    switch (type) {
    case SampleType::Int16:
        return fillValues(static_cast<int16_t>(value), count, out);
    case SampleType::Int32:
        return fillValues(static_cast<int32_t>(value), count, out);
    case SampleType::Float32:
        return fillValues(static_cast<float>(value), count, out);
    case SampleType::Float64:
        return fillValues(value, count, out);
    }
}

template <typename T> void scaleValues(T factor, size_t count, void* values) {
    T* v = static_cast<T*>(values);
    for (size_t i = 0; i < count; ++i)
        v[i] *= factor;
}

// Whether gap frames of the type can hold the value.
bool storable(SampleType type, double value) {
    switch (type) {
    // NaN fails the comparison with its own floor, infinities pass it but fail the range, and 0.5
    // fails at once. For Int16, 32767 is accepted and 32768 refused.
    case SampleType::Int16:
        return value == std::floor(value) && value >= std::numeric_limits<int16_t>::min() &&
               value <= std::numeric_limits<int16_t>::max();
    case SampleType::Int32:
        return value == std::floor(value) && value >= std::numeric_limits<int32_t>::min() &&
               value <= std::numeric_limits<int32_t>::max();
    case SampleType::Float32:
    case SampleType::Float64:
        return true;
    }
    return false;
}

// One stretch of the plan, read from its start to its end by one span reader.
bool readStretch(const Deployment& d, const SpanPlan& stretch, const SpanArray& array, void* out,
                 std::string* error) {
    const size_t width = stretch.channels.size();
    const size_t frameBytes = width * sampleBytes(array.type);
    // The scale applies to floating types only; whole-number samples are delivered unscaled
    // whatever array.scale says.
    const bool scaled = array.scale != 1 &&
                        (array.type == SampleType::Float32 || array.type == SampleType::Float64);
    // Divides a fixed budget of values among the channels, so more channels mean fewer frames per
    // read and a buffer of about the same size. The inner max avoids dividing by zero, the outer
    // one keeps at least one frame per read.
    const unsigned long stride =
        std::max(1UL, kCachedBlockValues / std::max<unsigned long>(1, width));
    std::vector<float> blocks(stride * width);
    std::vector<unsigned> columns(width);
    // The columns are simply 0, 1, 2 and so on, because the SpanReader already puts the blocks in
    // the order the plan wants.
    std::iota(columns.begin(), columns.end(), 0U);
    SpanReader reader(d, stretch);
    auto* dst = static_cast<unsigned char*>(out);
    for (uint64_t done = 0; done < stretch.frames;) {
        SpanPiece piece;
        if (!reader.read(stride, blocks.data(), stride, &piece, error)) return false;
        // An empty piece means the segments have run out; without this exit, done would stop
        // growing and the loop would never end.
        if (piece.frames == 0) break;
        void* at = dst + done * frameBytes;
        const size_t values = piece.frames * width;
        if (piece.gap) {
            // The fill value is written as given and not scaled, so a caller finds exactly
            // array.fill in gap frames.
            fillFrames(array.type, array.fill, values, at);
        } else {
            blocksToFrames(array.type, blocks.data(), stride, columns, piece.frames, at);
            if (scaled && array.type == SampleType::Float32)
                scaleValues(static_cast<float>(array.scale), values, at);
            else if (scaled)
                scaleValues(array.scale, values, at);
        }
        done += piece.frames;
    }
    return true;
}

} // namespace

bool readSpanFrames(const Deployment& deployment, const SpanPlan& plan, uint64_t first,
                    uint64_t frames, const SpanArray& array, void* out, unsigned threads,
                    std::string* error) {
    // Comparing with the difference avoids a sum that could wrap around in 64 bits; testing first
    // beforehand keeps the subtraction from going below zero.
    if (first > plan.frames || frames > plan.frames - first) {
        *error = "Frames " + std::to_string(first) + " to " + std::to_string(first + frames) +
                 " lie outside the span's " + std::to_string(plan.frames) + ".";
        return false;
    }
    // Depends on type and fill alone, so an unsuitable fill is refused even when the plan holds no
    // gap.
    if (!storable(array.type, array.fill)) {
        *error = "Gap frames of whole-number samples cannot hold the value " +
                 numberText(array.fill) + "; fill them with zeros, or read floating values.";
        return false;
    }
    const uint64_t frameBytes = plan.channels.size() * sampleBytes(array.type);
    const size_t parts = threadShares(frames, frameBytes, threads);
    auto* bytes = static_cast<unsigned char*>(out);
    std::vector<std::string> errors(parts);
    // One char per share rather than vector<bool>, whose packed bits would make threads writing
    // neighbouring entries race.
    std::vector<char> ok(parts, 0);
    runShares(parts, [&](size_t p) {
        const uint64_t begin = shareStart(first, frames, p, parts);
        // The same expression gives the next share's begin, so shares meet without overlap and
        // each thread writes its own part of the output.
        const uint64_t end = shareStart(first, frames, p + 1, parts);
        ok[p] = readStretch(deployment, stretchOf(plan, begin, end), array,
                            bytes + (begin - first) * frameBytes, &errors[p]);
    });
    // The lowest failing share supplies the message, whichever thread failed first. Other shares
    // may already have written their frames to out.
    for (size_t p = 0; p < parts; ++p)
        if (!ok[p]) {
            *error = errors[p];
            return false;
        }
    return true;
}

// Each share works out its times from the run's start rather than from a neighbouring share, so
// the split among threads doesn't alter them. The range must lie within the plan: entries past its
// last frame are left unwritten.
void spanFrameTimes(const Deployment& deployment, const SpanPlan& plan, uint64_t first,
                    uint64_t frames, int64_t* out, unsigned threads) {
    const size_t parts = threadShares(frames, sizeof(int64_t), threads);
    runShares(parts, [&](size_t p) {
        const uint64_t begin = shareStart(first, frames, p, parts);
        const uint64_t end = shareStart(first, frames, p + 1, parts);
        forEachPiece(plan, begin, end, [&](size_t k, uint64_t skip, uint64_t count, uint64_t at) {
            const SegmentClock c = clockOf(deployment, plan, k);
            // The position counts from the caller's first frame: with first 1000, a share
            // beginning at 1500 and a piece 200 frames into it, writing starts at out + 700.
            int64_t* to = out + (begin - first) + at;
            if (c.run)
                NanosecondClock(c.run->startTime, c.run->sampleRate)
                    .fill(c.runFrame + static_cast<int64_t>(skip), count, to);
            else
                NanosecondClock(plan.segments[k].startTime, plan.sampleRate)
                    .fill(static_cast<int64_t>(skip), count, to);
        });
    });
}

} // namespace haru
