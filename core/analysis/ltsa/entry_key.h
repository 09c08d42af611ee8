// What a member's cached averages depend on. An average belongs to the member its first sample
// lies in; its time comes from the run's start and its place in the run, and the last average
// starting in a member may read on into the members after it and, when the run ends within it,
// be cut short or dropped there. So an entry is current only while all of these are unchanged:
// the settings, the member itself, where it lies in its run (the run's start and rate, the
// member's first frame and length), the files its last average reads into, and, when that average
// reaches the run's end, the run's length.
#pragma once

#include "analysis/channel_run.h"
#include "analysis/ltsa/averages.h"
#include "analysis/ltsa/geometry.h"

#include <string>

namespace haru {

struct LtsaEntryKey {
    std::string path;       // the catalogue path of the member the averages start in
    FileIdentity member;    // and its identity
    std::string settings;   // ltsaSettingsKey(): entries are stored under it
    std::string dependency; // the rest, kept in the entry and compared when it is read
};

LtsaEntryKey ltsaEntryKey(const LtsaSettings& settings, const LtsaGeometry& geometry,
                          const ChannelRun& run, const MemberSpan& span);

} // namespace haru
