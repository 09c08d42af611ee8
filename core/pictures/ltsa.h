// Long-term spectral averages of continuous runs drawn as a picture (PNG, SVG or PDF): the
// averages of each member are computed once and kept in a store, so that drawing any window of
// the same runs again reads no samples.
#pragma once

#include "analysis/calibration.h"
#include "analysis/channel_run.h"
#include "analysis/ltsa/blocks.h"
#include "analysis/ltsa/columns.h"
#include "analysis/ltsa/geometry.h"
#include "base/progress.h"
#include "pictures/colour_range.h"
#include "pictures/ltsa_picture.h"
#include "pictures/picture_look.h"
#include "store/fill.h"
#include "store/ltsa_store.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace haru {

class PictureFile; // pictures/picture_file.h

struct LtsaPictureSettings {
    LtsaSettings averages;
    // The span, s since 1970; unset: the runs' first start and last end.
    std::optional<double> from, to;
    // Hz; unset: 0 (on a logarithmic axis the finest bin width) and the highest half rate.
    std::optional<double> fmin, fmax;
    bool logFrequency = false;
    PictureLook look;
    std::string name;        // the deployment's name, for the title
    Calibration calibration; // applied as the averages are drawn; the store holds them re FS
};

// Checks the settings on their own (averages, look, span, frequencies). False with a text naming
// the setting in *error.
bool validateLtsaPicture(const LtsaPictureSettings& settings, std::string* error);

struct LtsaSummary {
    LtsaLayout layout;
    LtsaAxes axes;
    ColourRange range{};
    uint64_t averages = 0;    // averages drawn
    int level = 0;            // the level of blocks drawn from
    std::size_t computed = 0; // members whose averages were computed from samples
    std::size_t current = 0;  // members whose stored averages were current
    // Members left out (drawn as gaps) because their samples could not be read, in run order.
    std::vector<LtsaFailure> failures;
    // Members left out (drawn as gaps) as the store held no current averages of theirs, when
    // those are not computed (MissingAverages::Skip).
    std::size_t pending = 0;
};

// What a drawing does with members whose averages the store does not hold (current).
enum class MissingAverages {
    Compute, // computes them first (into the store)
    Skip,    // leaves them out, their time drawn as a gap: the store is being filled elsewhere
};

// The columns of the picture that renderLtsa draws (its levels before they are painted), and in
// the summary its axes, colour range and sources (not its layout). Missing averages are computed
// as for renderLtsa, or with a store and MissingAverages::Skip left out and counted as pending.
bool ltsaColumns(const LtsaPictureSettings& settings, const std::vector<ChannelRun>& runs,
                 LtsaStore* store, int threads, MissingAverages missing,
                 std::optional<LtsaColumns>* columns, std::string* error,
                 Progress* progress = nullptr, LtsaSummary* summary = nullptr);

// Draws the runs (in order of their start times) over the span and writes the picture in the
// format its file asks for; the file was prepared before the work (so that a name that cannot be
// written is refused first) and is moved into place only once complete. With a store, members
// lacking a current entry are computed on `threads` threads and stored first, and the picture is
// drawn from the store; without one, averages go straight into the picture, computed on this
// thread. Either way the picture is the same to the byte. Memory stays bounded by the picture's
// size and a few pieces of entries a thread, whatever the span. Members whose samples cannot be
// read are left out and listed in the summary (without one, the first fails the picture). False
// with a text a person can act on in *error.
bool renderLtsa(const LtsaPictureSettings& settings, const std::vector<ChannelRun>& runs,
                LtsaStore* store, int threads, PictureFile& picture, std::string* error,
                Progress* progress = nullptr, LtsaSummary* summary = nullptr);
// The same into `path`, replacing what is there.
bool renderLtsa(const LtsaPictureSettings& settings, const std::vector<ChannelRun>& runs,
                LtsaStore* store, int threads, const std::string& path, std::string* error,
                Progress* progress = nullptr, LtsaSummary* summary = nullptr);

} // namespace haru
