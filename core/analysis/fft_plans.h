// Real-to-complex FFTW transforms in single precision: one plan per size for the whole process,
// made on first use and shared by every thread (FFTW's execution with new arrays is thread-safe;
// its planner is not, so planning takes fftwPlannerMutex()).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

typedef struct fftwf_plan_s* fftwf_plan;

namespace haru {

// The one lock around FFTW's planner for every user of it in the process.
std::mutex& fftwPlannerMutex();

// Buffers aligned as FFTW's plans expect.
struct FftwFree {
    void operator()(float* p) const;
};
using FftwFloats = std::unique_ptr<float[], FftwFree>;
// n floats; throws std::bad_alloc when there is no memory.
FftwFloats allocateFftwFloats(std::size_t n);

class RealFft {
  public:
    // The transform of n samples (n >= 1). Throws std::bad_alloc when FFTW cannot plan it.
    static const RealFft& ofSize(int n);

    int size() const { return n_; }
    int bins() const { return n_ / 2 + 1; }
    // Transforms size() samples in `in` (overwritten) into bins() complex values, real and
    // imaginary parts interleaved, in `out`. Both come from allocateFftwFloats. The plan is made
    // with FFTW_ESTIMATE, so the same samples give the same bits in every run and thread.
    void execute(float* in, float* out) const;

    RealFft(int n, fftwf_plan plan) : n_(n), plan_(plan) {}
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

  private:
    int n_;
    fftwf_plan plan_;
};

} // namespace haru
