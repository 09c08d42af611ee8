// Writes a deployment into a directory (made when missing): consecutive HaruII recordings as an
// autonomous recorder leaves them (DEPLOY.001, DEPLOY.002, ...; REC000001.DAT, ... past 999 files),
// each a tone that rises from file to file over a little noise, written through the host library
// and the module. Options add what real deployments hold: a gap or an overlap before a file, a
// change of rate from a file on, a damaged file. The files are written on every core.
//
// Usage: make_deployment DIR [--files N] [--seconds S] [--every S] [--rate HZ] [--channels C]
//                            [--start T] [--gap K:SECONDS]... [--rate-from K:HZ] [--damaged K]
// K counts files from 1; a negative gap is an overlap. T is a time as the haru tool reads it
// (2003-02-14T00:00Z, or seconds since 1970). With --every, a file begins every S seconds (a
// recorder on a duty cycle), else each where the previous ends.
#include "haru.h"
#include "kavtone/kavtone.h"
#include "recordings/time_text.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Settings {
    std::string directory;
    long files = 6;
    double seconds = 600;
    double every = 0; // seconds from one file's start to the next's; 0: files follow each other
    double rate = 2000;
    unsigned channels = 1;
    double start = 1045180800; // 2003-02-14 00:00:00 UTC
    std::map<long, double> gaps;
    long rateFrom = 0;
    double laterRate = 0;
    long damaged = 0;
};

// The usage line, on standard output with status 0 when asked for, else on standard error with 2.
[[noreturn]] void usage(bool asked = false) {
    std::fprintf(asked ? stdout : stderr,
                 "usage: make_deployment DIR [--files N] [--seconds S] [--every S] "
                 "[--rate HZ] [--channels C] [--start T] [--gap K:SECONDS]... "
                 "[--rate-from K:HZ] [--damaged K]\n");
    std::exit(asked ? 0 : 2);
}

std::pair<long, double> numberedValue(const char* text) {
    char* end = nullptr;
    const long k = std::strtol(text, &end, 10);
    if (*end != ':' || k < 1) usage();
    return {k, std::atof(end + 1)};
}

Settings parse(int argc, char** argv) {
    Settings s;
    if (argc < 2) usage();
    s.directory = argv[1];
    // An option where the directory belongs (--help) writes no deployment into a folder of its
    // name.
    if (s.directory == "--help" || s.directory == "-h") usage(true);
    if (s.directory.starts_with("-")) usage();
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) usage();
        const char* value = argv[++i];
        if (option == "--files")
            s.files = std::atol(value);
        else if (option == "--seconds")
            s.seconds = std::atof(value);
        else if (option == "--every")
            s.every = std::atof(value);
        else if (option == "--rate")
            s.rate = std::atof(value);
        else if (option == "--channels")
            s.channels = static_cast<unsigned>(std::atol(value));
        else if (option == "--start") {
            const std::optional<double> start = haru::parseTime(value);
            if (!start) {
                std::fprintf(stderr, "make_deployment: --start: %s\n",
                             haru::timeTextError(value).c_str());
                std::exit(2);
            }
            s.start = *start;
        } else if (option == "--gap")
            s.gaps.insert(numberedValue(value));
        else if (option == "--rate-from")
            std::tie(s.rateFrom, s.laterRate) = numberedValue(value);
        else if (option == "--damaged")
            s.damaged = std::atol(value);
        else
            usage();
    }
    if (s.files < 1 || s.seconds <= 0 || s.rate <= 0 || s.channels < 1 || s.every < 0) usage();
    return s;
}

std::string nameOf(const Settings& s, long k) {
    char name[32];
    if (s.files <= 999)
        std::snprintf(name, sizeof name, "DEPLOY.%03ld", k);
    else
        std::snprintf(name, sizeof name, "REC%06ld.DAT", k);
    return s.directory + "/" + name;
}

// Frames written at a time: a day-long file never sits in memory whole.
constexpr long kChunkFrames = 1 << 20;

// A number in [0, 1) drawn from the file, channel and frame alone (splitmix64).
double noiseAt(long k, unsigned channel, long frame) {
    uint64_t z = static_cast<uint64_t>(frame) * 0x9e3779b97f4a7c15u +
                 (static_cast<uint64_t>(k) << 8 | channel) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return static_cast<double>((z ^ (z >> 31)) >> 11) / static_cast<double>(uint64_t(1) << 53);
}

// Frames [first, first + frames) of file k in the channel-block layout sfWrite takes: a tone
// whose pitch steps up from file to file, quieter on each further channel, over noise.
void samples(const Settings& s, long k, double rate, long first, long frames,
             std::vector<float>& blocks) {
    blocks.resize(static_cast<size_t>(frames) * s.channels);
    const double frequency = rate * (0.05 + 0.3 * static_cast<double>(k % 10) / 10);
    const double step = 2 * std::numbers::pi * frequency / rate;
    for (unsigned c = 0; c < s.channels; ++c) {
        // The tone turned on by a rotation, from its exact phase at the chunk's first frame.
        double re = std::cos(step * static_cast<double>(first));
        double im = std::sin(step * static_cast<double>(first));
        const double turnRe = std::cos(step), turnIm = std::sin(step);
        float* out = blocks.data() + c * static_cast<size_t>(frames);
        for (long i = 0; i < frames; ++i) {
            out[i] = static_cast<float>(std::lround(
                12000.0 * im / (c + 1) + std::floor(801 * noiseAt(k, c, first + i)) - 400.0));
            const double next = re * turnRe - im * turnIm;
            im = re * turnIm + im * turnRe;
            re = next;
        }
    }
}

bool writeDamaged(const std::string& path) {
    // A BIR header cut off before its channel, rate and sample type fields.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const char header[100] = {'B', 'I', 'R'};
    const bool ok = fd >= 0 && ::write(fd, header, sizeof header) == sizeof header;
    return fd >= 0 && ::close(fd) == 0 && ok;
}

// One file to write.
struct Planned {
    long k;
    std::string path;
    double start, rate;
    long frames;
};

bool write(const Settings& s, const Planned& p) {
    if (p.k == s.damaged) {
        if (writeDamaged(p.path)) return true;
        std::fprintf(stderr, "make_deployment: cannot write %s\n", p.path.c_str());
        return false;
    }
    std::string error;
    SOUNDFILE* sf = sfCreate(p.path, &haruType, p.start, p.rate, s.channels, &error);
    std::vector<float> blocks;
    bool written = sf != nullptr;
    for (long first = 0; written && first < p.frames; first += kChunkFrames) {
        const long frames = std::min(kChunkFrames, p.frames - first);
        samples(s, p.k, p.rate, first, frames, blocks);
        written = sfWrite(sf, frames, blocks.data(), frames, &error);
    }
    if (sf && !written) sfDiscard(sf);
    if (written) written = sfClose(sf, &error); // frees the record either way
    if (!written) std::fprintf(stderr, "make_deployment: %s: %s\n", p.path.c_str(), error.c_str());
    return written;
}

} // namespace

int main(int argc, char** argv) {
    const Settings s = parse(argc, argv);
    std::error_code ec;
    std::filesystem::create_directories(s.directory, ec);
    if (ec) {
        std::fprintf(stderr, "make_deployment: %s: %s\n", s.directory.c_str(),
                     ec.message().c_str());
        return 1;
    }
    registerSoundFileType(&haruType);
    std::vector<Planned> plan;
    double start = s.start;
    for (long k = 1; k <= s.files; ++k) {
        if (const auto gap = s.gaps.find(k); gap != s.gaps.end()) start += gap->second;
        const double rate = s.rateFrom && k >= s.rateFrom ? s.laterRate : s.rate;
        const auto frames = std::lround(s.seconds * rate);
        plan.push_back({k, nameOf(s, k), start, rate, frames});
        start += s.every > 0 ? s.every : static_cast<double>(frames) / rate;
    }
    // The files are independent: written on every core.
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    const auto worker = [&] {
        for (size_t i; (i = next.fetch_add(1)) < plan.size();)
            if (!write(s, plan[i])) ok = false;
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::max(1U, std::thread::hardware_concurrency()); ++t)
        pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool)
        t.join();
    return ok ? 0 : 1;
}
