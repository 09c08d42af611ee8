// haru serve: the deployment in the browser. Reads the deployment, opens its LTSA store and its
// selections' file (importing a Raven table named instead), fills the store in the background,
// prints the address to open and serves until interrupted.
#include "base/utf8.h"
#include "calibration_options.h"
#include "commands.h"
#include "deployment_options.h"
#include "metadata_option.h"
#include "number_options.h"
#include "report.h"
#include "selections/raven_table.h"
#include "selections/selection_store.h"
#include "selections/selection_table.h"
#include "server.h"
#include "store/ltsa_store.h"
#include "views/deployment_ltsa.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX has the program declare this itself; openBrowser hands it to the child.
extern char** environ;

namespace haru_tool {

namespace {

// The parser writes into these fields through references bound in addServeCommand, so the object
// must stay in place until runServe has read it.
struct ServeOptions {
    std::string host = "127.0.0.1";
    int port = haru_server::kDefaultPort;
    bool noOpen = false;
    std::string selections;
    std::string metadata;
    CalibrationOptions calibration;
    haru::LtsaSettings ltsa;
    DeploymentOptions deployment;
    bool quiet = false;
};

int serveUsage(const std::string& text) {
    return usageError("serve", text);
}

// Whether the file begins as a Raven selection table does (text with a tab-separated header)
// rather than as an SQLite database.
bool looksLikeTable(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char head[16] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // The search from position 0 matches only at the very start. An empty file, or one that cannot
    // be opened, is not a table, so openSelections passes its path on as a database.
    return n > 0 && std::string(head, n).rfind("SQLite format 3", 0) != 0;
}

// The selections' file, with the table named by --selections imported into the deployment's
// default file; null after reporting why.
std::unique_ptr<haru::SelectionStore> openSelections(const ServeOptions& options,
                                                     const haru::Deployment& deployment) {
    std::string error;
    const bool table = !options.selections.empty() && looksLikeTable(options.selections);
    // A table is never opened as the store itself: its rows go into the default file, as if
    // --selections had not been given. Any other named file is the store.
    const std::string path = options.selections.empty() || table
                                 ? haru::defaultSelectionsPath(options.deployment.paths)
                                 : options.selections;
    if (path.empty()) {
        report("", "There is no home directory for the selections' file; name one with "
                   "--selections.");
        return nullptr;
    }
    auto store = haru::SelectionStore::open(path, &error);
    if (!store) {
        report(path, error);
        return nullptr;
    }
    // Without a table there is nothing to import, and the store goes back as opened.
    if (!table) return store;
    haru::RavenTable raven;
    std::vector<haru::Selection> selections;
    size_t added = 0;
    // The three steps run in order and stop at the first that fails, so error holds that step's
    // text. By then the store is open, but a failed import still gives null and ends the command.
    if (!haru::readRavenTable(options.selections, &raven, &error) ||
        !haru::selectionsOfRavenTable(raven, deployment, &selections, &error) ||
        !haru::addMissing(*store, selections, &added, &error)) {
        report(options.selections, error);
        return nullptr;
    }
    // Written on success too: with 40 selections in the table and 12 of them new, it says "12 of
    // its 40".
    report(options.selections,
           std::to_string(added) + " of its " + std::to_string(selections.size()) +
               " selections imported into " + path + " (the others were there already).");
    return store;
}

// Opens the address in a browser (xdg-open, its output out of sight) where there is a display.
void openBrowser(const std::string& address) {
    // With neither an X11 nor a Wayland display nothing is started and nothing reported; runServe
    // has printed the address by then.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                         fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    // argv needs writable characters, hence the array and the copied string. Both live until
    // posix_spawnp has returned.
    char program[] = "xdg-open";
    std::string argument = address;
    char* argv[] = {program, argument.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, 0 for success. A failure is only reported, and
    // serving goes on.
    if (posix_spawnp(&pid, program, &actions, nullptr, argv, environ) != 0)
        report("", "Cannot start xdg-open to open a browser; open the address yourself.");
    posix_spawn_file_actions_destroy(&actions);
    // Reaped when it ends, so that it never lingers as a zombie.
    if (pid > 0) std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

// Checks the options first, then reads the deployment, opens the stores, binds the port and starts
// the threads. The order matters: returning early is simple only while no thread runs, and what
// the server and threads point to must be declared before them so that it outlives them.
int runServe(ServeOptions& options) {
    int status = kExitSuccess;
    haru::DeploymentMetadata metadata;
    // Fills metadata as well, whose title names the deployment further down; on failure status
    // holds the exit status.
    const std::optional<haru::Calibration> calibration =
        calibrationFrom(options.calibration, options.metadata, &metadata, "serve", &status);
    if (!calibration) return status;
    std::string error;
    // Checked before the scan, so that a wrong setting is refused without waiting for the
    // deployment to be read.
    if (!haru::validateLtsaSettings(options.ltsa, &error)) return serveUsage(error);
    if (options.host != "127.0.0.1")
        report("", "Serving on " + options.host +
                       ", not only to this machine: anyone who can reach it there and has the "
                       "token can read the recordings and change the selections.");

    haru::ScanStats scanned;
    const haru::Deployment d = readDeployment(options.deployment, options.quiet, &scanned);
    // Files that cannot be read are named but do not stop the command; it fails only when no
    // recording is left.
    for (const haru::Unreadable& u : d.unreadable())
        report(u.path, u.error);
    if (d.empty()) {
        report("", haru::kNoRecordingsText);
        return kExitFileFailed;
    }
    const std::unique_ptr<haru::SelectionStore> selections = openSelections(options, d);
    if (!selections) return kExitFileFailed;
    // Beside a catalogue the scan could use: not beside one it refused (and said so).
    std::unique_ptr<haru::LtsaStore> store;
    // The store is optional. Without one, context.ltsaStore is null, context.ltsaFill is not set
    // here and no filler thread is started, yet the deployment is still served.
    if (!scanned.catalog.empty()) {
        store = haru::LtsaStore::open(haru::ltsaStoreBeside(scanned.catalog), &error);
        if (!store)
            report("", error + " The long-term averages are computed for each picture and not "
                               "kept.");
    }

    // Holds plain pointers to d, store, fill and selections, which stay owned by this function and
    // must not be moved or reset while the server exists.
    haru_server::ServeContext context;
    context.deployment = &d;
    context.name =
        haru::validUtf8(metadata.titleOr(haru::deploymentName(options.deployment.paths)));
    context.ltsaStore = store.get();
    context.ltsa = options.ltsa;
    context.calibration = *calibration;
    // Shared by two threads: the filler is given it to work on while the server has its address.
    haru::LtsaFillStatus fill;
    if (store) context.ltsaFill = &fill;
    context.selections = selections.get();
    char self[4096] = {};
    // readlink writes no terminating zero. The buffer starts zeroed and its last byte is held
    // back, so the path always ends; a failed call gives an empty path instead.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string web = haru_server::webDirectoryBeside(length > 0 ? self : "");
    if (!haru_server::readWebFiles(web, &context.web, &error)) {
        report("", error);
        return kExitFileFailed;
    }

    // From here on interrupts are taken by a thread of their own, so that they stop the server
    // cleanly; every thread started from here on has them blocked. (Before, they end the command
    // as they end any other.)
    sigset_t stopping;
    // A new thread inherits the mask of the one that starts it, so the signals must be blocked
    // before the server or any thread is made. sigwait also needs them blocked.
    sigemptyset(&stopping);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stopping, signal);
    ::pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    haru_server::Server server(std::move(context));
    // Bound before the address is printed, because port 0 gets its number only here. A failure can
    // still return directly, with no thread to join.
    if (!server.bind(options.host, options.port, &error)) {
        report("", error);
        return kExitFileFailed;
    }
    std::printf("%s\n", server.address().c_str());
    // Output to a pipe is buffered in blocks, so without the flush a program waiting for the
    // address would not see it while the server runs.
    std::fflush(stdout);

    // Set by the stopper or, when the server ends on its own, by this thread; the filler receives
    // it so that it can end early.
    std::atomic<bool> stop{false};
    std::thread filler;
    if (store)
        filler = std::thread([&] {
            std::string text;
            if (!haru::fillDeploymentLtsa(d, options.ltsa, store->directory(),
                                          options.deployment.jobs, stop, fill, report, &text))
                report("", text);
        });
    // Waits for one of the blocked signals. stop is set before server.stop(), so that when run()
    // returns because of a signal, the test after it already sees stop as true.
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopping, &signal);
        stop = true;
        server.stop();
    });
    if (!options.noOpen) openBrowser(server.address());
    const bool served = server.run();
    if (!stop) {
        // The server ended on its own: the stopper still waits for a signal.
        stop = true;
        ::pthread_kill(stopper.native_handle(), SIGTERM);
    }
    // Both threads use locals of this function by reference, so they must end before it returns;
    // destroying a thread still joinable would also terminate the program. The filler is joinable
    // only if there was a store.
    stopper.join();
    if (filler.joinable()) filler.join();
    if (!served) {
        report("", "The server stopped on a failure of its own.");
        return kExitFileFailed;
    }
    return kExitSuccess;
}

} // namespace

// The options are shared with the returned function, because the parser fills them after this
// function has returned.
Command addServeCommand(CLI::App& parent) {
    auto options = std::make_shared<ServeOptions>();
    CLI::App* app = parent.add_subcommand(
        "serve",
        "Browse a deployment in the browser: its LTSA, spectrograms, audio and selections");
    app->add_option("--host", options->host,
                    "The address to serve on (default 127.0.0.1, this machine alone)")
        ->type_name("ADDR");
    app->add_option("--port", options->port,
                    "The port; 0 takes a free one (default " +
                        std::to_string(haru_server::kDefaultPort) + ")")
        ->type_name("N")
        ->check(wholeNumber(0, 65535));
    app->add_flag("--no-open", options->noOpen, "Do not open a browser");
    app->add_option("--selections", options->selections,
                    "The selections' SQLite file (default: one named after the deployment under "
                    "${XDG_DATA_HOME:-~/.local/share}/haru/selections/), or a Raven selection "
                    "table to import into it")
        ->type_name("FILE");
    // The bound at 0 is open and there is none above: 0 is refused, 0.5 is taken.
    app->add_option("--average", options->ltsa.average, "Seconds per long-term average")
        ->type_name("S")
        ->capture_default_str()
        ->check(decimalNumber(0, std::numeric_limits<double>::infinity(), true));
    app->add_option("--channel", options->ltsa.channel, "The channel of the long-term averages")
        ->type_name("N")
        ->check(numberCheck(haru::kChannelOption.rule))
        ->capture_default_str();
    addMetadataOption(app, options->metadata);
    addCalibrationOptions(app, options->calibration);
    app->add_flag("-q,--quiet", options->quiet, "No progress bar");
    addDeploymentOptions(app, options->deployment,
                         "Files whose averages are computed at once, and headers read at once "
                         "(default: cores)");
    app->footer("Prints the address to open, http://127.0.0.1:PORT/?token=TOKEN, as its first line "
                "and opens\nit in a browser where there is a display (unless --no-open). Every "
                "request needs the token.\nThe long-term averages are computed in the background "
                "into the catalogue's store; Ctrl-C\nstops the server. The HTTP interface is "
                "described in docs/serve.md.");
    return {app, [options] { return runServe(*options); }};
}

} // namespace haru_tool
