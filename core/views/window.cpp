// Windows: the span planned with its gaps filled, to the window's ends; its spectrogram tile from
// the span's source, its audio read as 16-bit frames into a WAV file that libsndfile writes in
// memory.
#include "views/window.h"

#include "analysis/column_grid.h"
#include "base/fail_with.h"
#include "base/number_text.h"
#include "deployment/span_frames.h"
#include "recordings/nanosecond_clock.h"
#include "recordings/time_text.h"
#include "views/span_spectrogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sndfile.h>

namespace haru {

namespace {

std::string samplesText(uint64_t samples) {
    return std::to_string(samples) + " samples";
}

// A WAV file written by libsndfile into memory.
struct MemoryFile {
    std::string bytes;
    // Next offset to read or write. A seek may leave it beyond the end of bytes; the next write
    // then grows the string, and resize fills the hole with zero bytes.
    sf_count_t at = 0;
};

// The five callbacks get the MemoryFile back as user, the pointer handed to sf_open_virtual.
sf_count_t memoryLength(void* user) {
    return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size());
}
// Any whence other than SEEK_CUR and SEEK_END counts from the start, and a target before the start
// becomes 0. With 44 bytes held, SEEK_END and offset -4 give position 40.
sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_CUR   ? f->at
                            : whence == SEEK_END ? sf_count_t(f->bytes.size())
                                                 : 0;
    f->at = std::max<sf_count_t>(0, base + offset);
    return f->at;
}
sf_count_t memoryRead(void* out, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    // What is left after the position, cut to count: with 100 bytes and the position at 90, a
    // request for 16 copies 10. At or past the end the difference is zero or negative and nothing
    // is copied.
    const sf_count_t n = std::clamp<sf_count_t>(sf_count_t(f->bytes.size()) - f->at, 0, count);
    std::memcpy(out, f->bytes.data() + f->at, size_t(n));
    f->at += n;
    return n;
}
sf_count_t memoryWrite(const void* in, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const size_t end = size_t(f->at + count);
    // Grows only when the write passes the end, so libsndfile can go back and rewrite the header
    // without losing the samples behind it: 4 bytes written at offset 4 of 44 leave the size at
    // 44.
    if (end > f->bytes.size()) f->bytes.resize(end);
    std::memcpy(f->bytes.data() + f->at, in, size_t(count));
    f->at += count;
    return count;
}
sf_count_t memoryTell(void* user) {
    return static_cast<MemoryFile*>(user)->at;
}

} // namespace

bool planWindow(const Deployment& deployment, double from, double to,
                const std::vector<unsigned>& channels, WindowPlan* plan, std::string* error) {
    *plan = {};
    SpanRequest request;
    request.fromNs = nanosecondsOf(from);
    request.toNs = nanosecondsOf(to);
    request.gaps = GapPolicy::Fill; // the slots before the first sample and after the last too
    request.channels = channels;
    SpanProblem problem{};
    std::optional<SpanPlan> span = planSpan(deployment, request, error, &problem);
    // A window without recorded samples counts as a success: the plan stays as reset above, with
    // recorded false, and callers must test that flag before using the span. Every other problem
    // returns false.
    if (!span) return problem == SpanProblem::Outside;
    plan->span = std::move(*span);
    plan->recorded = true;
    return true;
}

bool windowSpectrogramTile(const Deployment& deployment, double from, double to, unsigned channel,
                           const SpectrogramTileSettings& settings, LevelTile* tile,
                           std::string* error, SpectrogramTileSummary* summary) {
    if (!validateSpectrogramTile(settings, error)) return false;
    // Checked before the subtraction below, where an unsigned 0 would wrap to the largest channel
    // number.
    if (channel < 1) return failWith(error, "Channels count from 1.");
    WindowPlan plan;
    if (!planWindow(deployment, from, to, {channel - 1}, &plan, error)) return false;
    if (!plan.recorded) {
        // Nothing recorded: every column a gap.
        const std::vector<float> none(size_t(settings.look.width) * size_t(settings.look.height),
                                      kNoLevel);
        // This path leaves *summary as the caller passed it.
        return paintLevelTile(settings.look, none, colourRange(settings.look, none), tile, error);
    }
    // The count includes the gap slots, so a long window is refused even when little of it was
    // recorded. Exactly kMaxWindowTileSamples still passes.
    if (plan.frames() > kMaxWindowTileSamples)
        return failWith(error, "The window from " + formatUtc(from) + " to " + formatUtc(to) +
                                   " holds " + samplesText(plan.frames()) +
                                   " of the channel; a spectrogram reads at most " +
                                   samplesText(kMaxWindowTileSamples) + ": take a shorter window.");
    // The source refers to plan.span, so the local plan has to live until spectrogramTile returns.
    SpectrogramSource source = spanSpectrogramSource(deployment, plan.span);
    return spectrogramTile(settings, source, tile, error, summary);
}

bool windowWav(const Deployment& deployment, double from, double to,
               std::optional<unsigned> channel, double speed, std::string* wav,
               std::string* error) {
    // Written as a negated range so that a NaN speed, which fails both comparisons, is refused
    // too.
    if (!(speed >= kMinAudioSpeed && speed <= kMaxAudioSpeed))
        return failWith(error, "The speed " + numberText(speed) + " is not from " +
                                   numberText(kMinAudioSpeed) + " to " +
                                   numberText(kMaxAudioSpeed) + ".");
    if (channel && *channel < 1) return failWith(error, "Channels count from 1.");
    WindowPlan plan;
    std::vector<unsigned> channels;
    if (channel) channels.push_back(*channel - 1);
    if (!planWindow(deployment, from, to, channels, &plan, error)) return false;
    if (!plan.recorded) return false; // *error holds planSpan's text: no recorded sample
    // Taken from the plan, not from the request, whose empty list stands for all channels.
    const auto width = uint64_t(plan.span.channels.size());
    // Two channels of 20,000,000 frames make 40,000,000 samples, over the limit of 33,554,432; one
    // of them alone passes.
    if (plan.frames() * width > kMaxWindowAudioSamples)
        return failWith(error, "The window from " + formatUtc(from) + " to " + formatUtc(to) +
                                   " holds " + samplesText(plan.frames() * width) +
                                   "; its audio holds at most " +
                                   samplesText(kMaxWindowAudioSamples) +
                                   ": take a shorter window or one channel.");
    // The whole window in one buffer, its channels interleaved as sf_writef_short takes them.
    std::vector<int16_t> frames(size_t(plan.frames() * width), 0);
    SpanArray array;
    array.type = SampleType::Int16;
    if (!readSpanFrames(deployment, plan.span, 0, plan.span.frames, array, frames.data(), 0, error))
        return false;

    // Speed changes only this header rate, never the samples. The range is tested before the cast
    // to int: 2 Hz at speed 0.1 rounds to 0 and is refused.
    const double rate = std::round(plan.span.sampleRate * speed);
    if (!(rate >= 1 && rate <= 2147483647.0))
        return failWith(error, "The recordings' rate times the speed is no rate a WAV file holds.");
    MemoryFile memory;
    memory.bytes.reserve(frames.size() * 2 + 128);
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = int(width);
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // libsndfile keeps the address of memory for its callbacks, so the object must stay in place
    // until sf_close.
    SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!out)
        return failWith(error, std::string("Cannot make the WAV file: ") + sf_strerror(nullptr));
    const sf_count_t written = sf_writef_short(out, frames.data(), sf_count_t(plan.frames()));
    // Closed before either result is judged, so the handle is freed on a short write too. The
    // bytes are complete only after the close, and *wav is assigned only when both steps
    // succeeded.
    const bool closed = sf_close(out) == 0;
    if (written != sf_count_t(plan.frames()) || !closed)
        return failWith(error, "Cannot make the WAV file.");
    *wav = std::move(memory.bytes);
    return true;
}

} // namespace haru
