// Finding a deployment's members: files and directories named, each file's identity, the
// catalogue's entry for it when that identity is current (no need to open the file), and the
// headers of the others read (of any format) on several threads.
#pragma once

#include "base/progress.h"
#include "deployment/deployment.h"
#include "recordings/name_time.h"

#include <optional>

#include <string>
#include <vector>

namespace haru {

// How a recording whose start time neither its metadata nor its name gives is listed.
inline constexpr const char* kNoStartTimeText = "no start time";

struct ScanSettings {
    bool recursive = false; // descend into the directories below the ones named
    std::string catalog;    // the catalogue's path; empty for none
    unsigned jobs = 0;      // headers read at once; 0: one per core
    // Notes about the catalogue (rebuilt, refused, cannot be written) and the start times
    // (metadata and name disagreeing, the conventions that read names).
    Reporter report;
    // Patterns that read start times from file names (empty: none; several: the conventions of
    // --name-time auto, see recordings/name_time.h). The metadata's time is used where both
    // give one, unless the name's disagrees by more than a second and preferNameTime.
    std::vector<NameTimePattern> nameTimes;
    bool preferNameTime = false;
};

// The patterns of a --name-time option: none for "", the conventions for "auto", else the one
// pattern; nothing with the reason in *error for a text that is no pattern.
std::optional<std::vector<NameTimePattern>> nameTimePatterns(const std::string& option,
                                                             std::string* error);

struct ScanStats {
    size_t files = 0;       // files looked at
    size_t fromCatalog = 0; // known from the catalogue, not opened
    size_t opened = 0;      // opened to read their headers
    // The catalogue the scan used: its path, or empty when none was named or the one named could
    // not be used (refused, damaged beyond rebuilding), which the scan said, and why in
    // catalogRefusal. What else a command keeps in or beside a catalogue goes there only, so that
    // the refusal is said once and nothing is put beside a file that is no catalogue.
    std::string catalog;
    std::string catalogRefusal;
};

// What a command says of its scan when asked (-v): "12 files: 10 known from the catalogue PATH,
// 2 opened." ("no catalogue" when the scan used none).
std::string scanStatsText(const ScanStats& stats);

// The deployment of the files among `paths` (files and directories) that are recordings of any
// readable format. A file that cannot be read is listed as unreadable when it was named, or when
// its name looks like a recording's (a registered type's pattern, by its folded extension, or an
// extension libsndfile reads); other files are passed over. A recording without a start time is
// listed among the unreadable ones, flagged noStartTime, with kNoStartTimeText and how to give
// one. Paths that
// do not exist and directories that cannot be listed are listed too. Progress counts files; the
// format modules must be loaded.
Deployment scanDeployment(const std::vector<std::string>& paths, const ScanSettings& settings,
                          Progress& progress, ScanStats* stats = nullptr);

// The catalogue's usual path: $HARU_CATALOG, else
// ${XDG_CACHE_HOME:-$HOME/.cache}/haru/catalog.sqlite; empty when none can be told.
std::string defaultCatalogPath();

} // namespace haru
