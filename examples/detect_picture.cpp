// Draws docs/detect.png: the band-limited energy detector's definition on 40 s of a made-up
// recording, computed by the library's own detector steps. Three sounds in a noise that rises:
// a long call, two short ones closer than the minimum separation (one event), and a click
// shorter than the minimum duration (none).
#include "detect/band_power.h"
#include "detect/event_frames.h"
#include "detect/running_median.h"
#include "pictures/drawing.h"
#include "pictures/picture_file.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 1000;
constexpr double kSeconds = 40;
constexpr int kWidth = 900, kHeight = 360;
constexpr double kLeft = 60, kTop = 30, kRight = 20, kBottom = 60;

// Times in seconds, end exclusive; the amplitude is in the same sample units as the noise.
struct Sound {
    double begin, end, hz, amplitude;
};

std::vector<float> makeSignal() {
    // The second and third sounds lie 0.25 s apart, under the minSeparation of 0.5 set in main;
    // the last lasts 0.06 s, under the minDuration of 0.2. Changing either side changes what the
    // picture demonstrates.
    const Sound sounds[] = {
        {6, 9, 200, 2500}, {20, 21, 180, 2000}, {21.25, 22.2, 180, 2000}, {31, 31.06, 220, 6000}};
    // A fixed seed, so repeated runs of the program draw the same noise.
    std::mt19937 random(3);
    std::normal_distribution<double> gauss;
    std::vector<float> x(size_t(kSeconds * kRate));
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / kRate;
        // The noise's standard deviation climbs from 300 at the start to about 533 at 40 s (a
        // factor of 10^0.25, or 5 dB), which gives the running median a slope to follow.
        double v = 300 * std::pow(10.0, 0.25 * t / kSeconds) * gauss(random);
        for (const Sound& s : sounds)
            if (t >= s.begin && t < s.end)
                v += s.amplitude * std::sin(2 * std::numbers::pi * s.hz * t);
        x[i] = float(v);
    }
    return x;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: detect_picture OUT.png\n");
        return 2;
    }
    const std::vector<float> samples = makeSignal();
    haru::ChannelRun run;
    run.sampleRate = kRate;
    run.frames = samples.size();
    // Copies straight from samples, which must outlive run. The range is not checked here: first +
    // n has to stay within run.frames.
    run.read = [&](uint64_t first, float* dst, std::size_t n, std::string*) {
        std::copy_n(samples.begin() + std::ptrdiff_t(first), n, dst);
        return true;
    };
    haru::DetectSettings settings;
    // The band holds all four tones, which lie between 180 and 220 Hz.
    settings.lowHz = 100;
    settings.highHz = 300;
    settings.noiseWindow = 10;
    settings.minSeparation = 0.5;
    settings.minDuration = 0.2;
    std::string error;
    const auto grid = *haru::detectGrid(settings, kRate, &error);
    // From here on indices count detector frames, not samples; grid.stretchStart leads back to
    // samples for drawing.
    const uint64_t frames = grid.framesOf(run.frames);
    haru::BandFrames band;
    if (!haru::computeBandFrames(run, grid, 0, frames, &band, &error)) return 1;
    std::vector<double> noise(frames);
    // A median ignores a sound that fills less than half of its window, so the 3 s call hardly
    // lifts the noise estimate.
    haru::slidingLowerMedians(band.power.data(), frames, grid.noiseHalf, 0, frames, noise.data());
    // Decibels of power, hence the division by 10: a threshold of 10 dB would be a factor of 10.
    const double ratio = std::pow(10.0, settings.thresholdDb / 10);
    std::vector<uint8_t> above(frames);
    for (size_t k = 0; k < frames; ++k)
        above[k] = band.power[k] > 0 && band.power[k] >= ratio * noise[k];
    const auto events = haru::eventsInWindow(above, 0, true, 0, frames, grid);

    const double plotW = kWidth - kLeft - kRight, plotH = kHeight - kTop - kBottom;
    const double lowDb = -50, highDb = -10;
    // Sample 20000 of 40000 falls at 60 + 820 * 0.5 = 470 pixels.
    auto x = [&](uint64_t sample) { return kLeft + plotW * double(sample) / double(run.frames); };
    // Decibels run upwards, pixels downwards: a power of 0.001 is -30 dB and lands at 30 + 270 *
    // 20 / 40 = 165. The floor of 1e-30 keeps log10 away from zero, and the clamp keeps curves
    // inside the plot.
    auto y = [&](double power) {
        const double db = std::clamp(10 * std::log10(std::max(power, 1e-30)), lowDb, highDb);
        return kTop + plotH * (highDb - db) / (highDb - lowDb);
    };
    auto picture = haru::PictureFile::prepare(argv[1], "", true, &error);
    if (!picture) {
        std::fprintf(stderr, "detect_picture: %s\n", error.c_str());
        return 1;
    }
    const bool ok = picture->write(
        kWidth, kHeight,
        [&](cairo_t* cr, int, int) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            // Frames above the threshold, and the events made of them.
            for (size_t k = 0; k < frames; ++k)
                if (above[k]) {
                    // Each column reaches to the start of the next frame, so neighbouring frames
                    // join without a gap.
                    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
                    cairo_rectangle(cr, x(grid.stretchStart(k)), kTop,
                                    x(grid.stretchStart(k + 1)) - x(grid.stretchStart(k)), plotH);
                    cairo_fill(cr);
                }
            for (const haru::FrameEvent& e : events) {
                // Partly transparent, so the grey frames under an event stay visible, as does the
                // unshaded stretch bridged by a merge.
                cairo_set_source_rgba(cr, 0.2, 0.65, 0.3, 0.35);
                // e.last belongs to the event, so its right edge is the start of the frame after
                // it.
                const double x0 = x(grid.stretchStart(e.first)),
                             x1 = x(grid.stretchStart(e.last + 1));
                cairo_rectangle(cr, x0, kTop, x1 - x0, plotH);
                cairo_fill(cr);
            }
            // Draws one value per frame as a joined line; value maps a frame index to a power,
            // which y turns into decibels.
            auto curve = [&](auto value, double r, double g, double b, bool dashed) {
                cairo_set_source_rgb(cr, r, g, b);
                cairo_set_line_width(cr, 1.2);
                const double dash[] = {5, 3};
                cairo_set_dash(cr, dash, dashed ? 2 : 0, 0);
                for (size_t k = 0; k < frames; ++k) {
                    // Half a hop past the frame's start, so the point sits in the middle of its
                    // column.
                    const double px = x(grid.stretchStart(k) + uint64_t(grid.hop) / 2);
                    if (k == 0)
                        cairo_move_to(cr, px, y(value(k)));
                    else
                        cairo_line_to(cr, px, y(value(k)));
                }
                cairo_stroke(cr);
                // Dashes stay set in the cairo context; without this reset the plot's border and
                // ticks would be dashed after the last curve.
                cairo_set_dash(cr, dash, 0, 0);
            };
            curve([&](size_t k) { return band.power[k]; }, 0.15, 0.15, 0.15, false);
            curve([&](size_t k) { return noise[k]; }, 0.1, 0.3, 0.8, false);
            // A constant factor is a constant distance on the decibel axis, so this line runs
            // parallel to the noise wherever neither is clamped.
            curve([&](size_t k) { return noise[k] * ratio; }, 0.85, 0.45, 0.05, true);
            // Frame, axes and the key.
            cairo_set_source_rgb(cr, haru::kInk, haru::kInk, haru::kInk);
            cairo_set_line_width(cr, 1);
            cairo_rectangle(cr, kLeft, kTop, plotW, plotH);
            cairo_stroke(cr);
            haru::setFont(cr, 11);
            for (int s = 0; s <= int(kSeconds); s += 5) {
                // Through the sample index, so ticks share the curves' scale: 5 s is sample 5000,
                // at 162.5 pixels.
                const double px = x(uint64_t(s * kRate));
                haru::line(cr, px, kTop + plotH, px, kTop + plotH + 4);
                haru::text(cr, std::to_string(s), px, kTop + plotH + 6, 0.5, 0);
            }
            haru::text(cr, "seconds", kLeft + plotW / 2, kHeight - 22, 0.5, 0);
            for (int db = int(lowDb); db <= int(highDb); db += 10) {
                // The label's decibels are turned back into a power because y takes powers; -30
                // becomes 0.001.
                haru::line(cr, kLeft - 4, y(std::pow(10.0, db / 10.0)), kLeft,
                           y(std::pow(10.0, db / 10.0)));
                haru::text(cr, std::to_string(db), kLeft - 6, y(std::pow(10.0, db / 10.0)), 1, 0.5);
            }
            haru::verticalText(cr, "band power, dB re FS", 14, kTop + plotH / 2);
            struct Key {
                const char* label;
                double r, g, b;
            };
            // The first three colours repeat those given to curve and must change with them. The
            // grey is darker than the columns' and the green is opaque.
            const Key keys[] = {{"band power", 0.15, 0.15, 0.15},
                                {"noise: running median", 0.1, 0.3, 0.8},
                                {"noise + threshold", 0.85, 0.45, 0.05},
                                {"frames above it", 0.7, 0.7, 0.7},
                                {"events (kept by duration, merged)", 0.2, 0.65, 0.3}};
            double kx = kLeft;
            for (const Key& k : keys) {
                cairo_set_source_rgb(cr, k.r, k.g, k.b);
                cairo_rectangle(cr, kx, 10, 12, 10);
                cairo_fill(cr);
                cairo_set_source_rgb(cr, haru::kInk, haru::kInk, haru::kInk);
                haru::text(cr, k.label, kx + 16, 15, 0, 0.5);
                cairo_text_extents_t extents;
                cairo_text_extents(cr, k.label, &extents);
                // The swatch and its space take 16, then come the label's measured advance and 18
                // before the next entry: an advance of 60 moves kx by 94.
                kx += 16 + extents.x_advance + 18;
            }
            return true;
        },
        &error);
    if (!ok) std::fprintf(stderr, "detect_picture: %s\n", error.c_str());
    return ok ? 0 : 1;
}
