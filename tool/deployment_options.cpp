// The deployment options and the scan behind them.
#include "deployment_options.h"
#include "deployment/scan.h"
#include "number_options.h"
#include "progress.h"
#include "report.h"

#include <cstdio>

namespace haru_tool {

void addDeploymentOptions(CLI::App* app, DeploymentOptions& options, const std::string& jobsHelp) {
    app->add_flag("-r,--recursive", options.recursive,
                  "Also take the recordings in the directories below those named");
    CLI::Option* catalog =
        app->add_option("--catalog", options.catalog,
                        "The catalogue of headers to use (default: $HARU_CATALOG, else "
                        "${XDG_CACHE_HOME:-~/.cache}/haru/catalog.sqlite)")
            ->type_name("PATH");
    app->add_flag("--no-catalog", options.noCatalog, "Read every header; keep no catalogue")
        ->excludes(catalog);
    app->add_option("-j,--jobs", options.jobs, jobsHelp)
        ->type_name("N")
        ->check(wholeNumber(1, kMaxJobs));
    app->add_flag("-v,--verbose", options.verbose,
                  "Say how many files the catalogue knew and how many were opened");
    app->add_option("PATH", options.paths, "Recordings, and directories of them")->required();
}

haru::Deployment readDeployment(const DeploymentOptions& options, bool quiet) {
    haru::ScanSettings settings;
    settings.recursive = options.recursive;
    settings.catalog = options.noCatalog         ? std::string()
                       : options.catalog.empty() ? haru::defaultCatalogPath()
                                                 : options.catalog;
    settings.jobs = options.jobs;
    settings.report = report;
    haru::ScanStats stats;
    haru::Deployment deployment = [&] {
        ProgressBar progress("reading headers", 0, !quiet);
        return haru::scanDeployment(options.paths, settings, progress, &stats);
    }();
    if (options.verbose) {
        const std::string where =
            settings.catalog.empty() ? "no catalogue" : "the catalogue " + settings.catalog;
        report("", std::to_string(stats.files) + " files: " + std::to_string(stats.fromCatalog) +
                       " known from " + where + ", " + std::to_string(stats.opened) + " opened.");
    }
    return deployment;
}

} // namespace haru_tool
