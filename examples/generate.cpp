// Writes the example recordings into the directory given: a two-channel 16-bit BIR file of tonal
// sweeps and a position-tag file of pulses over noise. The output depends on nothing but this
// program, so the committed files can be regenerated and compared.
#include "haru.h"
#include "kavtone/kavtone.h"
#include "layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned kBirRate = 8000;
constexpr unsigned kBirSeconds = 8;
constexpr double kBirStart = 1045226096.78;       // 2003-02-14 12:34:56.78 UTC
constexpr char kTag[] = "H0145N125W";             // west of 80 degrees: 100 Hz
constexpr char kTagDate[] = "99Y045:01:02:03:45"; // 1999-02-14 01:02:03.45 UTC
constexpr unsigned kTagSeconds = 600;

// Written through the host library and the module's writer, as `haru convert` writes one.
bool writeBirRecording(const std::string& path) {
    std::string error;
    SOUNDFILE* sf = sfCreate(path, &haruType, kBirStart, kBirRate, 2, &error);
    if (!sf) {
        std::fprintf(stderr, "generate: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    const unsigned frames = kBirRate * kBirSeconds;
    std::vector<float> blocks(2 * frames); // channel 1's block, then channel 2's
    const double duration = kBirSeconds, twoPi = 2 * std::numbers::pi;
    double phaseUp = 0, phaseDown = 0;
    for (unsigned i = 0; i < frames; ++i) {
        const double t = double(i) / kBirRate;
        // Channel 1: a linear sweep 200 Hz -> 3000 Hz; channel 2: an exponential one back down,
        // with its second harmonic.
        phaseUp += twoPi * (200 + 2800 * t / duration) / kBirRate;
        phaseDown += twoPi * 3000 * std::pow(200.0 / 3000.0, t / duration) / kBirRate;
        const double fade = std::min(1.0, std::min(t, duration - t) * 20);
        blocks[i] = static_cast<float>(std::lround(16000 * fade * std::sin(phaseUp)));
        blocks[frames + i] = static_cast<float>(
            std::lround(fade * (12000 * std::sin(phaseDown) + 4000 * std::sin(2 * phaseDown))));
    }
    if (!sfWrite(sf, frames, blocks.data(), frames, &error) || !sfClose(sf, &error)) {
        std::fprintf(stderr, "generate: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

Bytes tagRecording() {
    Bytes bytes(haru::kHeaderSize, 0);
    std::memcpy(bytes.data(), kTag, haru::kTagLength);
    std::memcpy(bytes.data() + haru::kTagDateOffset, kTagDate, sizeof kTagDate - 1);
    const unsigned rate = haru::kTagRateWest;
    std::minstd_rand noise(20030214); // fully specified by the standard: same everywhere
    for (unsigned i = 0; i < rate * kTagSeconds; ++i) {
        const double t = double(i) / rate;
        // A decaying 20 Hz pulse every 7 seconds, louder every fourth, over noise.
        const double sincePulse = std::fmod(t, 7.0);
        const double loud = static_cast<int>(t / 7.0) % 4 == 0 ? 100 : 60;
        const double pulse = sincePulse < 1.5 ? loud * std::exp(-sincePulse * 3) *
                                                    std::sin(2 * std::numbers::pi * 20 * sincePulse)
                                              : 0;
        const double hiss = (double(noise() % 2001) / 1000.0 - 1.0) * 12;
        const long v = std::lround(std::clamp(128 + pulse + hiss, 0.0, 255.0));
        bytes.push_back(static_cast<unsigned char>(v));
    }
    return bytes;
}

bool write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::fprintf(stderr, "generate: %s: cannot write the file\n", path.c_str());
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: generate DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    registerSoundFileType(&haruType);
    const bool ok =
        writeBirRecording(dir + "/sweeps.dat") && write(dir + "/pulses.dat", tagRecording());
    return ok ? 0 : 1;
}
