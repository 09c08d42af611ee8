// --metadata FILE: the deployment's metadata file (views/metadata_file.h), for the commands
// over a deployment that make levels and pictures or show the deployment.
#pragma once

#include "views/metadata_file.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace haru_tool {

void addMetadataOption(CLI::App* app, std::string& path);

// The metadata the option names (empty when none); otherwise nothing, after reporting why, with
// *status the exit status.
std::optional<haru::DeploymentMetadata> metadataFrom(const std::string& path, int* status);

} // namespace haru_tool
