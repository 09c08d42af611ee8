// What every command over a deployment takes: the paths, --recursive, the catalogue and the
// number of threads reading headers; and the scan they lead to.
#pragma once

#include "deployment/deployment.h"

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace haru_tool {

struct DeploymentOptions {
    std::vector<std::string> paths;
    bool recursive = false;
    std::string catalog;
    bool noCatalog = false;
    unsigned jobs = 0;
    bool verbose = false;
};

// Adds PATH... and the options to the command; -j's help says what the command does at once.
void addDeploymentOptions(CLI::App* app, DeploymentOptions& options,
                          const std::string& jobsHelp = "Headers read at once (default: cores)");

// Reads the deployment, with a progress bar on a terminal unless quiet; catalogue notes are
// reported, and with --verbose how many files came from the catalogue.
haru::Deployment readDeployment(const DeploymentOptions& options, bool quiet);

} // namespace haru_tool
