// Clips of selections: for each selection of a Raven table, the samples of the deployment around
// it, written as a recording of its own (any format a conversion writes), named so that the
// clips sort by time, and a manifest of them (DIR/clips.csv) that machine-learning tools read.
// A clip holds exactly the samples `haru extract` gives for the same span.
#pragma once

#include "base/progress.h"
#include "deployment/deployment.h"
#include "deployment/span.h"
#include "selections/raven_table.h"
#include "selections/selection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace haru {

inline constexpr const char* kClipsManifestName = "clips.csv";
inline constexpr double kMaxClipSeconds = 24 * 3600;

struct ClipSettings {
    double pad = 0;               // seconds before and after each selection
    std::optional<double> length; // or: this many seconds centred on the selection
    std::string format = "wav";   // the clips' extension, as convert --to takes it
    GapPolicy gaps = GapPolicy::Fail;
    bool overwrite = false; // replace clips and a manifest already in the directory
};

// Why the settings cannot be used (a negative pad, a length that is not positive, a format that
// cannot be written), or nothing.
std::optional<std::string> clipSettingsProblem(const ClipSettings& settings);

// Why clips cannot go into `directory`: it is a file, or it holds files already and `force` is
// not given; or nothing. A missing directory is made by writeClips.
std::optional<std::string> clipsDirectoryProblem(const std::string& directory, bool force);

// One clip to write.
struct ClipPlan {
    std::optional<int64_t> number; // the selection's number in the table
    Selection selection;
    std::string name;    // "0001_20030214T120102.35Z.wav": its place in time and its start
    SpanRequest request; // the span, as extract would take it
    SpanPlan plan;
    std::vector<std::string> sources; // the files read, in order
};

// The clips of the table's selections (one per selection number, placed on the deployment as
// selectionsOfRavenTable places them), in order of time, numbered by their place among them all.
// A selection that gives no clip (a gap it may not hold, time outside the recordings) is
// reported by its number and left out; `*failed` counts them. Null with the reason in *error
// when the table's selections cannot be placed at all.
std::optional<std::vector<ClipPlan>> planClips(const Deployment& deployment,
                                               const RavenTable& table,
                                               const ClipSettings& settings, const Reporter& report,
                                               size_t* failed, std::string* error);

// Writes the clips into `directory` (made when missing), `jobs` at a time (0: one per core), and
// the manifest of those written. Failures go to `report`, naming the clip; progress counts
// frames. The number of clips written.
size_t writeClips(const Deployment& deployment, const std::vector<ClipPlan>& clips,
                  const std::string& directory, const ClipSettings& settings, unsigned jobs,
                  Progress& progress, const Reporter& report, bool* manifestFailed);

// The manifest's text: a header line, then a line per clip written.
std::string clipsManifestText(const std::vector<const ClipPlan*>& clips);

} // namespace haru
