// Decidecade bands (third-octave bands in base 10): band n runs from 10^((n - 0.5)/10) to
// 10^((n + 0.5)/10) Hz around its exact centre 10^(n/10) Hz, and is named by its nominal centre
// (10, 12.5, 16, 20, 25, 31.5, 40, 50, 63, 80 Hz and so on, a decade apart). The bands of a
// spectrum are those from 10 Hz (n = 10, the first several 1-Hz bins wide) whose upper edge lies
// at or below the Nyquist frequency, so that every band's level holds all of its power.
#pragma once

#include "analysis/frequency_bands.h"

namespace haru {

inline constexpr int kFirstDecidecade = 10; // 10 Hz
inline constexpr double kDecidecadesPerDecade = 10;

// The nominal centre of band n, in Hz.
double nominalDecidecadeCentre(int n);

// Nominal centres and exact edges of the bands that fit below sampleRate / 2 (none for rates
// below 22.4 Hz).
FrequencyBands decidecadeBands(int sampleRate);

} // namespace haru
