// The texts of an entry's key.
#include "analysis/ltsa/entry_key.h"

#include "base/digest.h"

#include <cinttypes>
#include <cstdio>

namespace haru {

namespace {

// Files named one by one in a dependency text; more are summed up in a digest.
constexpr std::size_t kListedFollowers = 4;

// Without the device, which differs between the machines that mount one shared file system.
std::string identityText(const FileIdentity& id) {
    char text[96];
    std::snprintf(text, sizeof text, "%" PRIu64 ":%" PRIu64 ":%" PRId64 ":%" PRId64, id.inode,
                  id.size, id.mtimeNs, id.ctimeNs);
    return text;
}

} // namespace

LtsaEntryKey ltsaEntryKey(const LtsaSettings& settings, const LtsaGeometry& geometry,
                          const ChannelRun& run, const MemberSpan& span) {
    const RunMember& member = run.members[span.member];
    char text[256];
    std::snprintf(text, sizeof text,
                  "rate=%.17g fft=%d run_start=%.17g first_frame=%" PRIu64 " frames=%" PRIu64,
                  geometry.sampleRate, geometry.fft, run.startTime, member.firstFrame,
                  member.frames);
    std::string dependency = text;
    // The files the last average reads into: by name while few, else by their number and a
    // digest, so that the text stays short whatever the files' lengths.
    std::string followers;
    for (std::size_t next = span.member + 1; next <= span.lastMember; ++next)
        followers += " then=" + identityText(run.members[next].identity);
    if (span.lastMember - span.member <= kListedFollowers) {
        dependency += followers;
    } else {
        std::snprintf(text, sizeof text, " then=%zu files digest=%016" PRIx64,
                      span.lastMember - span.member, fnv1a64(followers));
        dependency += text;
    }
    if (span.dependsOnRunEnd) dependency += " run_frames=" + std::to_string(run.frames);
    return {member.catalogPath, member.identity, ltsaSettingsKey(settings), dependency};
}

} // namespace haru
