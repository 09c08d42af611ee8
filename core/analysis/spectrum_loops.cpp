// The window and power loops of the spectrogram and of the Welch densities, and the block sums,
// with Highway: one version per instruction set. The vector code does the same operations as the
// plain loops, in the same order and precision (no fused multiply-add), so that every version
// gives the same values.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "analysis/spectrum_loops.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include "analysis/spectrum_loops.h"
#include "kavtone/simd.h"

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace haru::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void applyWindow(const float* frame, const float* window, float* out, int n) {
    int i = 0;
#if HWY_TARGET != HWY_SCALAR // one-lane vectors gain nothing over the plain loop
    const hn::ScalableTag<float> df;
    const int lanes = static_cast<int>(hn::Lanes(df));
    for (; i + lanes <= n; i += lanes)
        hn::StoreU(hn::Mul(hn::LoadU(df, frame + i), hn::LoadU(df, window + i)), df, out + i);
#endif
    for (; i < n; ++i)
        out[i] = frame[i] * window[i];
}

#if HWY_TARGET != HWY_SCALAR // one-lane vectors gain nothing over the plain loops
// A vector of floats, its halves, and the doubles each half widens to.
using FloatTag = hn::ScalableTag<float>;
using HalfTag = hn::Half<FloatTag>;
using DoubleTag = hn::Repartition<double, FloatTag>;

// Calls f(lo, hi) with a vector of floats' values widened to double: lo for its lower half, hi for
// its upper.
template <class F> void withWidenedHalves(const float* values, const F& f) {
    const FloatTag df;
    const HalfTag dh;
    const DoubleTag dd;
    const auto x = hn::LoadU(df, values);
    f(hn::PromoteTo(dd, hn::LowerHalf(dh, x)), hn::PromoteTo(dd, hn::UpperHalf(dh, x)));
}

// Calls f(lo, hi) with re * re + im * im in double precision of the complex values at spectrum
// (interleaved), one vector of floats' worth: lo for the lower half of them, hi for the upper.
template <class F> void withSquaredMagnitudes(const float* spectrum, const F& f) {
    const FloatTag df;
    const HalfTag dh;
    const DoubleTag dd;
    hn::Vec<FloatTag> re, im;
    hn::LoadInterleaved2(df, spectrum, re, im);
    const auto square = [](auto r, auto i) { return hn::Add(hn::Mul(r, r), hn::Mul(i, i)); };
    f(square(hn::PromoteTo(dd, hn::LowerHalf(dh, re)), hn::PromoteTo(dd, hn::LowerHalf(dh, im))),
      square(hn::PromoteTo(dd, hn::UpperHalf(dh, re)), hn::PromoteTo(dd, hn::UpperHalf(dh, im))));
}
#endif

void powerOfBins(const float* spectrum, double scale, float* power, int bins) {
    int k = 0;
#if HWY_TARGET != HWY_SCALAR
    const FloatTag df;
    const HalfTag dh;
    const auto s = hn::Set(DoubleTag(), scale);
    const int lanes = static_cast<int>(hn::Lanes(df));
    for (; k + lanes <= bins; k += lanes)
        withSquaredMagnitudes(spectrum + 2 * k, [&](auto lo, auto hi) {
            hn::StoreU(
                hn::Combine(df, hn::DemoteTo(dh, hn::Mul(hi, s)), hn::DemoteTo(dh, hn::Mul(lo, s))),
                df, power + k);
        });
#endif
    for (; k < bins; ++k) {
        // Separate statements: no contraction into a fused multiply-add.
        const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
        const double rr = re * re;
        const double ii = im * im;
        power[k] = static_cast<float>((rr + ii) * scale);
    }
}

void applyWindowInDouble(const float* frame, const double* window, float* out, int n) {
    int i = 0;
#if HWY_TARGET != HWY_SCALAR
    const FloatTag df;
    const HalfTag dh;
    const DoubleTag dd;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const int half = lanes / 2;
    for (; i + lanes <= n; i += lanes)
        withWidenedHalves(frame + i, [&](auto lo, auto hi) {
            lo = hn::Mul(lo, hn::LoadU(dd, window + i));
            hi = hn::Mul(hi, hn::LoadU(dd, window + i + half));
            hn::StoreU(hn::Combine(df, hn::DemoteTo(dh, hi), hn::DemoteTo(dh, lo)), df, out + i);
        });
#endif
    for (; i < n; ++i)
        out[i] = static_cast<float>(static_cast<double>(frame[i]) * window[i]);
}

void addPowerOfBins(const float* spectrum, double* sum, int bins) {
    int k = 0;
#if HWY_TARGET != HWY_SCALAR
    const DoubleTag dd;
    const int lanes = static_cast<int>(hn::Lanes(FloatTag()));
    const int half = lanes / 2;
    for (; k + lanes <= bins; k += lanes)
        withSquaredMagnitudes(spectrum + 2 * k, [&](auto lo, auto hi) {
            hn::StoreU(hn::Add(hn::LoadU(dd, sum + k), lo), dd, sum + k);
            hn::StoreU(hn::Add(hn::LoadU(dd, sum + k + half), hi), dd, sum + k + half);
        });
#endif
    for (; k < bins; ++k) {
        const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
        const double rr = re * re;
        const double ii = im * im;
        sum[k] += rr + ii;
    }
}

void scaledMeans(const double* sum, const double* scale, double count, double* out, int n) {
    int k = 0;
#if HWY_TARGET != HWY_SCALAR
    const DoubleTag dd;
    const auto c = hn::Set(dd, count);
    const int lanes = static_cast<int>(hn::Lanes(dd));
    for (; k + lanes <= n; k += lanes)
        hn::StoreU(hn::Div(hn::Mul(hn::LoadU(dd, sum + k), hn::LoadU(dd, scale + k)), c), dd,
                   out + k);
#endif
    for (; k < n; ++k)
        out[k] = sum[k] * scale[k] / count;
}

void addWidened(const float* values, double* sum, int n) {
    int k = 0;
#if HWY_TARGET != HWY_SCALAR
    const DoubleTag dd;
    const int lanes = static_cast<int>(hn::Lanes(FloatTag()));
    const int half = lanes / 2;
    for (; k + lanes <= n; k += lanes)
        withWidenedHalves(values + k, [&](auto lo, auto hi) {
            hn::StoreU(hn::Add(hn::LoadU(dd, sum + k), lo), dd, sum + k);
            hn::StoreU(hn::Add(hn::LoadU(dd, sum + k + half), hi), dd, sum + k + half);
        });
#endif
    for (; k < n; ++k)
        sum[k] += static_cast<double>(values[k]);
}

} // namespace haru::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace haru {

void applyWindow(const float* frame, const float* window, float* out, int n) {
    KAVTONE_SIMD(applyWindow)(frame, window, out, n);
}

void powerOfBins(const float* spectrum, double scale, float* power, int bins) {
    KAVTONE_SIMD(powerOfBins)(spectrum, scale, power, bins);
}

void applyWindowInDouble(const float* frame, const double* window, float* out, int n) {
    KAVTONE_SIMD(applyWindowInDouble)(frame, window, out, n);
}

void addPowerOfBins(const float* spectrum, double* sum, int bins) {
    KAVTONE_SIMD(addPowerOfBins)(spectrum, sum, bins);
}

void scaledMeans(const double* sum, const double* scale, double count, double* out, int n) {
    KAVTONE_SIMD(scaledMeans)(sum, scale, count, out, n);
}

void addWidened(const float* values, double* sum, int n) {
    KAVTONE_SIMD(addWidened)(values, sum, n);
}

} // namespace haru
#endif
