// The loops around the spectrogram's transform, in vector code for the best instruction set the
// processor has. Results are those of the plain arithmetic in the
// comments, to the bit.
#pragma once

namespace haru {

// out[i] = frame[i] * window[i] for i < n, in single precision.
void applyWindow(const float* frame, const float* window, float* out, int n);

// power[k] = float((re * re + im * im) * scale) for the k-th complex value (re, im) =
// (spectrum[2k], spectrum[2k + 1]), k < bins, in double precision.
void powerOfBins(const float* spectrum, double scale, float* power, int bins);

} // namespace haru
