// Extracting a span: the output's target, its temporary file, and the span's blocks through the
// conversion's writers.
#include "deployment/extract.h"
#include "deployment/found_files.h"
#include "deployment/span_blocks.h"
#include "recordings/output_file.h"

#include <algorithm>
#include <sys/stat.h>

namespace haru {

bool extractSpan(const Deployment& deployment, const SpanPlan& plan, const std::string& out,
                 const ConvertSettings& settings, Progress& progress) {
    const Reporter& report = settings.report;
    const std::optional<OutputTarget> target = outputTargetFor(out);
    if (!target) {
        report(out, kUnknownOutputFormatText);
        return false;
    }
    struct stat existing {};
    if (::stat(out.c_str(), &existing) == 0) {
        const FileIdentity id = identityOf(existing);
        const auto& members = deployment.members();
        if (std::any_of(members.begin(), members.end(), [&](const Member& m) {
                return m.identity.device == id.device && m.identity.inode == id.inode;
            })) {
            report(out, "The output is one of the deployment's files; choose another output name.");
            return false;
        }
    }
    std::string error;
    // The members were compared above: there is no single input to compare with.
    const auto output = OutputFile::prepare("", out, settings.overwrite, &error);
    if (!output) {
        report(out, error);
        return false;
    }
    SpanBlocks blocks(deployment, plan);
    if (!writeBlocks(blocks, *target, output->temporaryPath(), settings, progress, &error)) {
        report(out, error);
        return false;
    }
    if (!output->commit(&error)) {
        report(out, error);
        return false;
    }
    return true;
}

} // namespace haru
