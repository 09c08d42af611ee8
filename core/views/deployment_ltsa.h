// Long-term spectral averages of a deployment: its runs drawn as one picture, each member's
// averages kept in the store beside the catalogue (which indexes them) so that any later picture
// of it with the same settings reads no samples; and one member's averages as a unit of work of
// its own (a thread, a Dask task).
#pragma once

#include "analysis/ltsa/geometry.h"
#include "base/progress.h"
#include "deployment/catalog.h"
#include "deployment/deployment.h"
#include "pictures/level_tile.h"
#include "pictures/ltsa.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace haru {

class PictureFile; // pictures/picture_file.h
class LtsaStore;   // store/ltsa_store.h

// Draws the deployment's runs of settings.averages.channel over the span into the prepared
// picture, computing on `jobs` threads (0: one per core); the averages are kept in the store
// beside the catalogue and indexed in it when a catalogue is given (it must hold the
// deployment's files, as the scan with it leaves them), else
// computed for this picture alone, as they are, after a report, when the catalogue fails. Runs
// without the channel and members whose samples cannot be read are left out (drawn as gaps) and
// reported, each text once. Progress counts the samples to compute. False with a text a person can
// act on in *error.
bool drawDeploymentLtsa(const Deployment& deployment, const LtsaPictureSettings& settings,
                        Catalog* catalog, unsigned jobs, PictureFile& picture,
                        const Reporter& report, Progress& progress, std::string* error,
                        LtsaSummary* summary = nullptr);

// The plot area alone (pictures/level_tile.h) of the picture drawDeploymentLtsa draws, from the
// averages the store holds: members without current ones are drawn as gaps and counted in
// summary->pending, as the store is being filled elsewhere (fillDeploymentLtsa); without a store
// they are computed for this tile alone, on one thread. Runs without the channel are gaps. False
// with a text in *error.
bool drawDeploymentLtsaTile(const Deployment& deployment, const LtsaPictureSettings& settings,
                            LtsaStore* store, LevelTile* tile, std::string* error,
                            LtsaSummary* summary = nullptr);

// How far a fillDeploymentLtsa has got, read by other threads while it works.
struct LtsaFillStatus {
    std::atomic<std::size_t> members{0};  // to bring up to date
    std::atomic<std::size_t> done{0};     // up to date (computed or found current)
    std::atomic<std::size_t> computed{0}; // of those, computed
    std::atomic<std::size_t> failed{0};   // whose samples or entry failed
    std::atomic<bool> finished{false};
};

// Brings the store's averages of every member that has the channel up to date, a member at a time
// on each of `jobs` threads (0: one per core), as updateLtsaMember does, until all are done or
// `stop` is set (checked between members). Failures are counted in the status and told to
// `report` (with the member's file). False with a text in *error when the settings do not fit the
// recordings.
bool fillDeploymentLtsa(const Deployment& deployment, const LtsaSettings& settings,
                        const std::string& storeDirectory, unsigned jobs,
                        const std::atomic<bool>& stop, LtsaFillStatus& status,
                        const Reporter& report, std::string* error);

// The threads of `jobs` (0: one a core).
int threadsFor(unsigned jobs);

// The store beside the catalogue, made when missing; null after reporting why it cannot be had
// (the averages are then computed for this `work` alone: "picture", "file").
std::unique_ptr<LtsaStore> openLtsaStore(const Catalog& catalog, const Reporter& report,
                                         const std::string& work = "picture");

// The runs of the settings' channel over [from, to) as the LTSA reads them; runs without the
// channel are reported (refused when none has it). False with a text in *error.
bool ltsaRunsFor(const Deployment& deployment, const LtsaSettings& settings, double from, double to,
                 const Reporter& report, std::vector<ChannelRun>* runs, std::string* error);

// The members (numbers in deployment.members()) whose averages a picture of [from, to) draws, in
// time order: the units of work that bring its cache up to date. False with a text in *error
// when the settings do not fit a run's rate.
bool ltsaMembersFor(const Deployment& deployment, const LtsaSettings& settings, double from,
                    double to, std::vector<size_t>* members, std::string* error);

// The catalogue at `path` opened for the averages, its writes not waiting for the disk (they are
// computed again if lost); null after reporting why it cannot be had, the averages then being
// computed for the picture alone.
std::unique_ptr<Catalog> openAveragesCatalog(const std::string& path, const Reporter& report);

// What is said after a drawing: of the members left out, and (asked for) where the averages came
// from.
std::string ltsaLeftOutText(std::size_t members);
std::string ltsaSourcesText(const LtsaSummary& summary, bool fromCatalog);

// Indexes in the catalogue the store's entries used since it was opened (or last indexed), and
// removes the store's files that no member of the catalogue needs any more (those of members
// that changed or vanished); what fails is reported, the averages stay usable.
void indexLtsaStore(Catalog& catalog, LtsaStore& store, const Reporter& report);

// Brings the store's entry of one member (its number in deployment.members()) up to date: reads
// its samples and stores its averages in the store at storeDirectory unless a current entry is
// there (or another process writes it meanwhile). The same entry to the bit as
// drawDeploymentLtsa stores, on whichever thread, process or machine it runs; no catalogue is
// written, a later drawing finds the entry by its name. *computed, when given, tells whether it
// was computed here. False with a text in *error (the samples cannot be read, the store cannot
// be written).
bool updateLtsaMember(const Deployment& deployment, size_t member, const LtsaSettings& settings,
                      const std::string& storeDirectory, std::string* error,
                      bool* computed = nullptr);

} // namespace haru
