// Many threads reading and writing different files through one loaded module give the results
// one thread gives.
#include "module.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kThreads = 16;
constexpr long kChunkFrames = 500;
// A small thread stack, as hosts give their worker threads.
constexpr size_t kSmallStack = 256 * 1024;

// What one job saw: the reopened record's values, a digest of every value read and the texts of
// the failures it provoked.
struct Result {
    reliability::Opened opened;
    double sum = 0, selectedSum = 0, tailSum = 0;
    std::string truncatedError, pastEndError;
    bool operator==(const Result&) const = default;
};

float sampleAt(unsigned job, long frame, unsigned channel) {
    return static_cast<float>((frame * 31 + channel * 7 + job * 13) % 65536 - 32768);
}

// Writes the job's file, reads it back whole, by its last channel and from a third of the way in,
// and opens a truncated copy.
Result runJob(unsigned job, const fixtures::TempDir& dir) {
    const unsigned channels = 1 + job % 4;
    const long frames = 3000 + 97 * job;
    const std::string path = dir.file("job-" + std::to_string(job) + ".dat");
    Result r;
    std::string error;
    SOUNDFILE* sf =
        sfCreate(path, reliability::haruModule(), 1e9 + job * 0.37, 1000 + job, channels, &error);
    if (sf == nullptr) return r.opened.error = error, r;
    std::vector<float> block(kChunkFrames * channels);
    for (long done = 0; done < frames; done += kChunkFrames) {
        const long n = std::min(kChunkFrames, frames - done);
        for (unsigned c = 0; c < channels; ++c)
            for (long i = 0; i < n; ++i)
                block[c * n + i] = sampleAt(job, done + i, c);
        if (!sfWrite(sf, n, block.data(), n, &error)) return r.opened.error = error, r;
    }
    if (!sfClose(sf, &error)) return r.opened.error = error, r;

    sf = sfOpen(path, &error);
    if (sf == nullptr) return r.opened.error = error, r;
    r.opened = {true,          "",          sf->startTime, sf->sampleRate,
                sf->nChannels, sf->nFrames, sf->sampleSize};
    std::vector<float> all(static_cast<size_t>(frames) * channels);
    if (sfRead(sf, frames, all.data(), frames, &error))
        for (size_t i = 0; i < all.size(); ++i)
            r.sum += all[i] * static_cast<double>(i % 1009);
    sfRead(sf, 1, all.data(), 1, &r.pastEndError);
    sfSelectChannels(sf, {channels - 1}, &error);
    if (sfSeek(sf, 0, &error) && sfRead(sf, frames, all.data(), frames, &error))
        for (long i = 0; i < frames; ++i)
            r.selectedSum += all[i] * static_cast<double>(i % 1013);
    sfSelectChannels(sf, {}, &error);
    const long third = frames / 3;
    if (sfSeek(sf, third, &error) && sfRead(sf, frames - third, all.data(), frames - third, &error))
        for (size_t i = 0; i < static_cast<size_t>(frames - third) * channels; ++i)
            r.tailSum += all[i];
    sfClose(sf, &error);

    fixtures::Bytes prefix = fixtures::readFile(path);
    prefix.resize(100 + job);
    const std::string truncated = dir.file("job-" + std::to_string(job) + "-cut.dat");
    fixtures::writeFile(truncated, prefix);
    if (SOUNDFILE* cut = sfOpen(truncated, &r.truncatedError)) sfClose(cut, &error);
    return r;
}

TEST(Concurrency, SixteenThreadsGiveWhatOneThreadGives) {
    reliability::haruModule();
    fixtures::TempDir serialDir, parallelDir;
    std::vector<Result> serial(kThreads), parallel(kThreads);
    for (unsigned job = 0; job < kThreads; ++job)
        serial[job] = runJob(job, serialDir);
    std::vector<std::thread> threads;
    for (unsigned job = 0; job < kThreads; ++job)
        threads.emplace_back([&, job] { parallel[job] = runJob(job, parallelDir); });
    for (std::thread& t : threads)
        t.join();
    for (unsigned job = 0; job < kThreads; ++job) {
        EXPECT_TRUE(serial[job].opened.ok) << "job " << job << ": " << serial[job].opened.error;
        EXPECT_EQ(serial[job].opened.frames, 3000 + 97 * job) << "job " << job;
        EXPECT_FALSE(serial[job].truncatedError.empty()) << "job " << job;
        EXPECT_FALSE(serial[job].pastEndError.empty()) << "job " << job;
        EXPECT_TRUE(parallel[job] == serial[job]) << "job " << job;
    }
}

// Writing and reading keep their buffers off the stack: a job on a thread with a small stack
// gives what it gives on the main thread.
TEST(Concurrency, JobsRunOnSmallThreadStacks) {
    reliability::haruModule();
    fixtures::TempDir mainDir, smallDir;
    struct Job {
        const fixtures::TempDir* dir;
        Result result;
    } job{&smallDir, {}};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      auto* j = static_cast<Job*>(arg);
                      j->result = runJob(3, *j->dir);
                      return nullptr;
                  },
                  &job),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    const Result expected = runJob(3, mainDir);
    EXPECT_TRUE(expected.opened.ok) << expected.opened.error;
    EXPECT_TRUE(job.result == expected);
}

} // namespace
