// Extracting a span: the output's target, its temporary file, and the span's blocks through the
// conversion's writers.
#include "deployment/extract.h"
#include "deployment/found_files.h"
#include "deployment/span_blocks.h"

#include <algorithm>
#include <sys/stat.h>

namespace haru {

bool extractSpan(const Deployment& deployment, const SpanPlan& plan, const std::string& out,
                 const ConvertSettings& settings, Progress& progress, bool noteLosses) {
    struct stat existing {};
    if (::stat(out.c_str(), &existing) == 0) {
        const FileIdentity id = identityOf(existing);
        const auto& members = deployment.members();
        if (std::any_of(members.begin(), members.end(), [&](const Member& m) {
                return m.identity.device == id.device && m.identity.inode == id.inode;
            })) {
            settings.report(out, "The output is one of the deployment's files; choose another "
                                 "output name.");
            return false;
        }
    }
    // The members were compared above: there is no single input to compare with.
    return makeOutput(
        "", out, settings, out, noteLosses,
        [&](const OutputTarget& target, const std::string& temporary, std::string* error) {
            SpanBlocks blocks(deployment, plan);
            return writeBlocks(blocks, target, {temporary}, settings, progress, error);
        });
}

bool extractSpanToStandardOutput(const Deployment& deployment, const SpanPlan& plan,
                                 const std::string& format, const ConvertSettings& settings,
                                 Progress& progress) {
    SpanBlocks blocks(deployment, plan);
    return streamToStandardOutput(blocks, "", format, settings, progress);
}

} // namespace haru
