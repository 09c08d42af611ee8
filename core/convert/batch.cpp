// Batches: every input converted into one directory on its own, several at once; a file that
// fails is reported and the others go on.
#include "convert/convert.h"
#include "recordings/output_file.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace haru {

bool convertBatch(const std::vector<std::string>& inputs, const std::string& directory,
                  const std::string& format, unsigned jobs, const ConvertSettings& settings,
                  Progress& progress) {
    const Reporter& report = settings.report;
    std::error_code ec;
    if (!fs::is_directory(directory, ec)) {
        report(directory, "The output directory does not exist (or is not a directory).");
        return false;
    }
    const std::string extension = format.starts_with('.') ? format.substr(1) : format;

    // Inputs whose names give the same output are refused rather than written over each other.
    std::vector<std::string> outputs;
    std::map<std::string, size_t> firstInput;
    std::vector<char> ok(inputs.size(), 1); // not vector<bool>: threads set neighbours
    for (size_t i = 0; i < inputs.size(); ++i) {
        outputs.push_back((fs::path(directory) / fs::path(inputs[i]).stem()).string() + "." +
                          extension);
        const auto [it, fresh] = firstInput.emplace(outputs[i], i);
        if (!fresh) {
            report(inputs[i], "Gives the same output name as " + inputs[it->second] + ": " +
                                  outputs[i] + "; convert it separately.");
            ok[i] = 0;
        }
    }

    rememberUmask(); // before any thread creates a file
    progress.setTotal(inputs.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next.fetch_add(1)) < inputs.size();) {
            NoProgress frames; // the batch counts files
            if (ok[i]) ok[i] = convertFile(inputs[i], outputs[i], settings, frames);
            progress.advance(1);
        }
    };
    const unsigned threads = std::max(1U, std::min<unsigned>(jobs, inputs.size()));
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    pool.clear(); // joins
    return std::find(ok.begin(), ok.end(), 0) == ok.end();
}

} // namespace haru
