// One read, several openings of the file, one stretch of frames each.
#include "recordings/threaded_read.h"

#include <algorithm>
#include <sys/stat.h>
#include <thread>

namespace haru {

namespace {

// Whether `other` is an opening of the same file as `recording`, unchanged, with the same header.
bool sameRecording(const Recording& recording, const struct stat& file, const Recording& other) {
    // Device and inode reveal a path that now leads to another file; size and modification time
    // reveal one rewritten in place.
    struct stat s {};
    const RecordingInfo &a = recording.info(), &b = other.info();
    return ::fstat(other.descriptor(), &s) == 0 && s.st_dev == file.st_dev &&
           s.st_ino == file.st_ino && s.st_size == file.st_size &&
           s.st_mtim.tv_sec == file.st_mtim.tv_sec && s.st_mtim.tv_nsec == file.st_mtim.tv_nsec &&
           a.frames == b.frames && a.channels == b.channels && a.sampleRate == b.sampleRate &&
           a.sampleSize == b.sampleSize && a.dataOffset == b.dataOffset && a.format == b.format;
}

// Up to `wanted` more openings of the recording's file, each the same recording with the same
// channels selected.
std::vector<RecordingPtr> moreOpenings(const Recording& recording, unsigned wanted,
                                       const std::vector<unsigned>& channels) {
    std::vector<RecordingPtr> files;
    struct stat file {};
    if (wanted == 0 || recording.descriptor() < 0 || ::fstat(recording.descriptor(), &file) != 0)
        return files;
    // Stops at the first opening that fails or differs. The caller divides the frames among
    // however many it gets, so fewer openings mean only fewer threads.
    for (unsigned i = 0; i < wanted; ++i) {
        std::string ignored;
        RecordingPtr other = recording.reopen();
        if (!other || !sameRecording(recording, file, *other) ||
            !other->selectChannels(channels, &ignored))
            break;
        files.push_back(std::move(other));
    }
    return files;
}

} // namespace

// Rounds down, so a thread is added only for a full kReadBytesPerThread: two and a half times that
// makes 2 shares. hardware_concurrency() may be 0, and the inner maximum then still leaves a valid
// range of 1 to 1.
size_t threadShares(uint64_t frames, uint64_t frameBytes, unsigned threads) {
    if (threads == 0) threads = std::min(kDefaultReadThreads, std::thread::hardware_concurrency());
    return static_cast<size_t>(
        std::clamp<uint64_t>(frames * frameBytes / kReadBytesPerThread, 1, std::max(threads, 1U)));
}

// The calling thread does share 0 itself. The pool's destructor joins the others, so everything
// `work` refers to need only outlive this call.
void runShares(size_t shares, const std::function<void(size_t)>& work) {
    std::vector<std::jthread> pool;
    for (size_t share = 1; share < shares; ++share)
        pool.emplace_back(work, share);
    if (shares > 0) work(0);
}

bool readFramesThreaded(Recording& recording, uint64_t frames,
                        const std::vector<unsigned>& channels, SampleType type, void* out,
                        unsigned threads, std::string* error) {
    std::vector<unsigned> columns;
    if (!selectColumns(recording, channels, &columns, error)) return false;
    const uint64_t frameBytes = columns.size() * sampleBytes(type);
    const size_t wanted = threadShares(frames, frameBytes, threads);
    if (wanted <= 1) return recording.readFrames(frames, columns, type, out, error);

    const std::vector<RecordingPtr> others =
        moreOpenings(recording, static_cast<unsigned>(wanted - 1), channels);
    if (others.empty()) return recording.readFrames(frames, columns, type, out, error);
    // Taken before the threads start, because share 0 moves the recording while the others compute
    // their seeks from this.
    const uint64_t position = recording.tell();
    const size_t parts = others.size() + 1;
    // Share p covers frames [first(p), first(p + 1)) from the position; the recording reads
    // share 0 where it stands.
    const auto first = [&](size_t p) { return shareStart(0, frames, p, parts); };
    std::vector<std::string> errors(parts);
    // Not vector<bool>, whose packed bits would make threads writing neighbouring results race.
    std::vector<char> ok(parts, 0);
    auto* bytes = static_cast<unsigned char*>(out);
    runShares(parts, [&](size_t p) {
        const uint64_t n = first(p + 1) - first(p);
        // Shares write to separate stretches of the output: if share 1 starts at frame 500 and
        // frames take 4 bytes, it writes from byte 2000.
        void* at = bytes + first(p) * frameBytes;
        if (p == 0) {
            ok[0] = recording.readFrames(n, columns, type, at, &errors[0]);
            return;
        }
        Recording& file = *others[p - 1];
        ok[p] = file.seek(position + first(p), &errors[p]) &&
                file.readFrames(n, columns, type, at, &errors[p]);
    });
    // When several shares fail, the error of the earliest stretch is given.
    for (size_t p = 0; p < parts; ++p)
        if (!ok[p]) {
            *error = errors[p];
            return false;
        }
    // Share 0 left the recording at the end of its own stretch; this moves it to where a single
    // read of all the frames would have ended.
    return recording.seek(position + frames, error);
}

} // namespace haru
