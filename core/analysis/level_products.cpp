// Broadband texts read and written; what the products need of a sample rate.
#include "analysis/level_products.h"

#include "analysis/decidecade_bands.h"
#include "base/number_text.h"

#include <charconv>
#include <cmath>

namespace haru {

namespace {

// Turns LO-HI texts into frequency bands and back, and checks chosen products against a sample
// rate. parseBroadband splits a text at its first '-' and gives each half to number, which accepts
// it only when std::from_chars consumes the whole half and the value is finite, so "10x", " 10"
// and "inf" are all refused. broadbandText writes a band back, and identity joins such texts into
// one. levelProductsProblem works on products already built and returns the first obstacle, bands
// before decidecades.
std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<Broadband> parseBroadband(std::string_view text, std::string* error) {
    const std::size_t dash = text.find('-');
    const auto lower = dash == std::string_view::npos ? std::nullopt : number(text.substr(0, dash));
    const auto upper =
        dash == std::string_view::npos ? std::nullopt : number(text.substr(dash + 1));
    // A missing dash and an unreadable half end here alike; error is written without a null test,
    // so callers must pass a string.
    if (!lower || !upper) {
        std::string quoted(1, '\'');
        quoted.append(text);
        *error = quoted + "' is not a band LO-HI in Hz, such as 10-1000.";
        return std::nullopt;
    }
    // "0-10" passes; "10-10" is refused because the edges may not be equal.
    if (!(*lower >= 0 && *lower < *upper)) {
        std::string band = "The band ";
        band.append(text);
        *error = band + " does not run upwards from 0 Hz or more; give LO-HI with LO below HI.";
        return std::nullopt;
    }
    return Broadband{*lower, *upper};
}

std::string broadbandText(const Broadband& band) {
    return exactNumberText(band.lower) + "-" + exactNumberText(band.upper);
}

std::string LevelProducts::identity() const {
    std::string text = decidecades ? "decidecades" : "";
    for (const Broadband& band : broadband)
        text += (text.empty() ? "broadband " : " broadband ") + broadbandText(band);
    return text;
}

std::optional<std::string> levelProductsProblem(const LevelProducts& products, int sampleRate) {
    const double nyquist = sampleRate / 2.0;
    // A band may end exactly at the Nyquist frequency: 24000 Hz passes at a rate of 48000.
    for (const Broadband& band : products.broadband)
        if (band.upper > nyquist)
            return "The band " + broadbandText(band) + " Hz reaches above the Nyquist frequency, " +
                   numberText(nyquist) + " Hz at " + std::to_string(sampleRate) + " Hz.";
    if (products.decidecades && decidecadeBands(sampleRate).size() == 0)
        return "No decidecade band from 10 Hz fits below the Nyquist frequency, " +
               numberText(nyquist) + " Hz at " + std::to_string(sampleRate) + " Hz.";
    return std::nullopt;
}

} // namespace haru
