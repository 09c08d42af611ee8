// The process's plans, kept by size; planned on FFTW-allocated buffers so that any other such
// buffers meet the plan's alignment.
#include "analysis/fft_plans.h"

#include <fftw3.h>
#include <map>
#include <new>

namespace haru {

namespace {

struct Plans {
    std::mutex mutex;
    std::map<int, std::unique_ptr<RealFft>> bySize;
};

// Never destroyed: plans live as long as the process, and no exit-time order matters.
Plans& plans() {
    static Plans* all = new Plans;
    return *all;
}

} // namespace

std::mutex& fftwPlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

void FftwFree::operator()(float* p) const {
    fftwf_free(p);
}

FftwFloats allocateFftwFloats(std::size_t n) {
    FftwFloats buffer(
        static_cast<float*>(fftwf_malloc(sizeof(float) * std::max<std::size_t>(n, 1))));
    if (!buffer) throw std::bad_alloc();
    return buffer;
}

const RealFft& RealFft::ofSize(int n) {
    Plans& all = plans();
    const std::lock_guard lock(all.mutex);
    std::unique_ptr<RealFft>& slot = all.bySize[n];
    if (!slot) {
        FftwFloats in = allocateFftwFloats(std::size_t(n));
        FftwFloats out = allocateFftwFloats(2 * (std::size_t(n) / 2 + 1));
        fftwf_plan plan = nullptr;
        {
            const std::lock_guard planning(fftwPlannerMutex());
            plan = fftwf_plan_dft_r2c_1d(n, in.get(), reinterpret_cast<fftwf_complex*>(out.get()),
                                         FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        }
        if (plan == nullptr) {
            all.bySize.erase(n);
            throw std::bad_alloc();
        }
        slot = std::make_unique<RealFft>(n, plan);
    }
    return *slot;
}

RealFft::~RealFft() {
    const std::lock_guard planning(fftwPlannerMutex());
    fftwf_destroy_plan(plan_);
}

void RealFft::execute(float* in, float* out) const {
    fftwf_execute_dft_r2c(plan_, in, reinterpret_cast<fftwf_complex*>(out));
}

} // namespace haru
