// The option and the reading of its file.
#include "metadata_option.h"

#include "report.h"

namespace haru_tool {

void addMetadataOption(CLI::App* app, std::string& path) {
    app->add_option("--metadata", path,
                    "The deployment's metadata file (YAML or JSON): title, who, where, the "
                    "calibration; options given here win over it")
        ->type_name("FILE");
}

// On success *status is left as it was, so the caller sets it beforehand and looks at it only when
// nothing comes back.
std::optional<haru::DeploymentMetadata> metadataFrom(const std::string& path, int* status) {
    // Naming no file is no failure: default-made metadata goes back, and no file is read.
    if (path.empty()) return haru::DeploymentMetadata{};
    std::string error;
    std::optional<haru::DeploymentMetadata> metadata = haru::readMetadataFile(path, &error);
    if (!metadata) {
        report("", error);
        *status = kExitFileFailed;
    }
    return metadata;
}

} // namespace haru_tool
