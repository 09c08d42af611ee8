// haru: a host application that maps the format modules and looks into, dumps and converts sound
// files through them.
#include "command_line.h"
#include "commands.h"
#include "haru_version.h"
#include "kavtone/kavtone.h"
#include "recordings/modules.h"
#include "recordings/output_file.h"
#include "report.h"

#include <cstdio>
#include <iostream>
#include <string_view>

using namespace haru_tool;

namespace {

constexpr const char* kToolVersion = HARU_VERSION;

int printVersion() {
    std::printf("haru %s\n", kToolVersion);
    for (const SfModuleInfo& module : sfModules())
        std::printf("module %s %s\n", module.path.c_str(),
                    module.version.empty() ? "(no version)" : module.version.c_str());
    return kExitSuccess;
}

// Whether --version stands anywhere on the command line (before a "--"), and the paths of the
// --module options, read before the commands check their arguments: "haru info --version" prints
// the version without the FILE info would otherwise require.
bool versionAsked(int argc, char** argv, std::vector<std::string>* modules) {
    bool asked = false;
    constexpr std::string_view kModule = "--module", kModuleIs = "--module=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg == "--version") asked = true;
        if (arg == kModule && i + 1 < argc) modules->push_back(argv[++i]);
        if (arg.starts_with(kModuleIs))
            modules->push_back(std::string(arg.substr(kModuleIs.size())));
    }
    return asked;
}

// A usage error of the command line as a whole, or of the command parsed when there is one.
int lineUsageError(const std::string& text, const CLI::App* command) {
    if (command) return usageError(command->get_name(), text);
    std::fprintf(stderr, "haru: %s (see 'haru --help')\n", text.c_str());
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    rememberCommandLine(argc, argv);
    if (std::vector<std::string> modules; versionAsked(argc, argv, &modules)) {
        const bool modulesLoaded = haru::loadModules(modules, report);
        const int status = printVersion();
        return modulesLoaded ? status : kExitFileFailed;
    }
    CLI::App app{"Read, convert and analyse sound recordings (HaruII, WAV, FLAC, ...) and the "
                 "deployments they make up.",
                 "haru"};
    std::vector<std::string> modules;
    // Global options may stand before or after the command; each --module takes one path.
    app.add_option("--module", modules, "Also map this format module (a file or a directory)")
        ->type_name("PATH")
        ->type_size(1)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    bool version = false;
    app.add_flag("--version", version, "Print the tool's version and each loaded module's");
    app.require_subcommand(0, 1);
    app.fallthrough();
    app.footer("Every command exits with 0 when everything asked for was done, 1 when a file it\n"
               "needed could not be read or written (the others are still done), 2 for a usage\n"
               "error.\n"
               "Modules come from lib/haru/modules beside the tool's bin/ directory, then from\n"
               "HARU_MODULE_PATH (colon-separated files or directories), then from --module.\n"
               "--module may stand before or after the command, --version anywhere.");

    const std::vector<Command> commands = {
        addInfoCommand(app),    addDumpCommand(app),        addFormatsCommand(app),
        addConvertCommand(app), addSpectrogramCommand(app), addTimelineCommand(app),
        addExtractCommand(app), addLevelsCommand(app),      addLtsaCommand(app),
        addDetectCommand(app),  addClipsCommand(app),       addServeCommand(app),
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const CLI::App* failed = nullptr;
        for (const Command& c : commands)
            if (c.app->parsed()) failed = c.app;
        return lineUsageError(e.what(), failed);
    }

    const Command* chosen = nullptr;
    for (const Command& c : commands)
        if (c.app->parsed()) chosen = &c;
    if (!chosen && !version) return lineUsageError("a command is required", nullptr);

    haru::cleanUpOnSignals();
    const bool modulesLoaded = haru::loadModules(modules, report);
    const int status = version ? printVersion() : chosen->run();
    return status == kExitSuccess && !modulesLoaded ? kExitFileFailed : status;
}
