// The loops around the transforms of the spectrogram and of the Welch densities, and the sums of
// the LTSA's block levels, in vector code for the best instruction set the processor has. Results
// are those of the plain arithmetic in the comments, to the bit.
#pragma once

namespace haru {

// out[i] = frame[i] * window[i] for i < n, in single precision.
void applyWindow(const float* frame, const float* window, float* out, int n);

// power[k] = float((re * re + im * im) * scale) for the k-th complex value (re, im) =
// (spectrum[2k], spectrum[2k + 1]), k < bins, in double precision.
void powerOfBins(const float* spectrum, double scale, float* power, int bins);

// out[i] = float(double(frame[i]) * window[i]) for i < n: a window kept in double precision.
void applyWindowInDouble(const float* frame, const double* window, float* out, int n);

// sum[k] += re * re + im * im for the k-th complex value (re, im) = (spectrum[2k],
// spectrum[2k + 1]), k < bins, in double precision.
void addPowerOfBins(const float* spectrum, double* sum, int bins);

// out[k] = sum[k] * scale[k] / count for k < n, in double precision.
void scaledMeans(const double* sum, const double* scale, double count, double* out, int n);

// sum[k] += double(values[k]) for k < n.
void addWidened(const float* values, double* sum, int n);

} // namespace haru
