// What the minute spectra are made into besides the hybrid millidecade levels: decidecade band
// levels and the sound pressure levels of bands given as LO-HI in Hz.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace haru {

// A band of frequency for a broadband level, in Hz.
struct Broadband {
    double lower = 0, upper = 0;
    bool operator==(const Broadband&) const = default;
};

// "LO-HI" in Hz, such as "10-1000" or "0.5-24000"; 0 <= LO < HI. Null with a text that says what
// is wrong in *error.
std::optional<Broadband> parseBroadband(std::string_view text, std::string* error);
// "10-1000", which parseBroadband reads back as the same numbers.
std::string broadbandText(const Broadband& band);

struct LevelProducts {
    bool decidecades = false;         // tol(time, tol_frequency), dB re 1 µPa²
    std::vector<Broadband> broadband; // spl(time, broadband), dB re 1 µPa
    bool operator==(const LevelProducts&) const = default;

    // A text that differs whenever the products do ("" for none).
    std::string identity() const;
};

// Why the products cannot be computed at this sample rate (a band above the Nyquist frequency,
// or no decidecade band below it), or nothing.
std::optional<std::string> levelProductsProblem(const LevelProducts& products, int sampleRate);

} // namespace haru
