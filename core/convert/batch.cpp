// Batches: every input converted into one directory on its own, several at once; a file that
// fails is reported and the others go on.
#include "convert/convert.h"
#include "recordings/output_directory.h"
#include "recordings/output_file.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace haru {

namespace {

// "001": the sequence number recorders give their files, which is part of the name.
bool isNumber(const std::string& extension) {
    // all_of is true for an empty range, so a name without an extension needs the first test.
    return !extension.empty() && std::all_of(extension.begin(), extension.end(),
                                             [](char c) { return c >= '0' && c <= '9'; });
}

// "wav" of "wav" and of ".wav".
std::string bareExtension(const std::string& format) {
    return format.starts_with('.') ? format.substr(1) : format;
}

} // namespace

std::string batchOutputName(const std::string& input, const std::string& directory,
                            const std::string& format) {
    const fs::path name = fs::path(input).filename();
    const std::string extension = name.has_extension() ? name.extension().string().substr(1) : "";
    const fs::path stem = isNumber(extension) ? name : name.stem();
    // The format is appended as text, because replace_extension would cut the number off
    // "DEPLOY.001" and give "DEPLOY.wav".
    return (fs::path(directory) / stem).string() + "." + format;
}

std::vector<std::string> batchOutputs(const std::vector<std::string>& inputs,
                                      const std::string& directory, const std::string& format,
                                      const Reporter& report) {
    const std::string extension = bareExtension(format);
    // Inputs whose names give the same output are refused rather than written over each other.
    std::vector<std::string> outputs;
    std::map<std::string, size_t> firstInput;
    for (size_t i = 0; i < inputs.size(); ++i) {
        outputs.push_back(batchOutputName(inputs[i], directory, extension));
        // emplace keeps the entry already there, so a third input with the same output is also
        // reported against the first one.
        const auto [it, fresh] = firstInput.emplace(outputs[i], i);
        if (!fresh) {
            report(inputs[i], "Gives the same output name as " + inputs[it->second] + ": " +
                                  outputs[i] + "; convert it separately.");
            // The entry is emptied rather than removed, which keeps outputs[i] paired with
            // inputs[i]; convertBatch skips it and counts it as failed.
            outputs[i].clear();
        }
    }
    return outputs;
}

std::string sameStartRefusal(size_t inputs, bool allowed) {
    if (inputs < 2 || allowed) return {};
    return "--start-time would give all " + std::to_string(inputs) +
           " outputs the same start time; convert them one at a time, or give "
           "--allow-same-start if that is meant";
}

bool convertBatch(const std::vector<std::string>& inputs, const std::string& directory,
                  const std::string& format, unsigned jobs, const ConvertSettings& settings,
                  Progress& progress) {
    const Reporter& report = settings.report;
    const std::string extension = bareExtension(format);
    const std::string sample = "x." + extension;
    // A start time the format cannot carry is refused once for the whole batch, before the
    // directory is made, instead of once per file.
    if (settings.startTime)
        if (const std::string refusal = startTimeRefusal(sample); !refusal.empty()) {
            report(directory, refusal);
            return false;
        }
    std::string error;
    const std::unique_ptr<OutputDirectory> made = OutputDirectory::make(directory, &error);
    if (!made) {
        report(directory, error);
        return false;
    }

    const std::vector<std::string> outputs = batchOutputs(inputs, directory, extension, report);
    std::vector<char> ok(inputs.size(), 1); // not vector<bool>: threads set neighbours
    for (size_t i = 0; i < inputs.size(); ++i)
        ok[i] = !outputs[i].empty();

    rememberUmask(); // before any thread creates a file
    progress.setTotal(inputs.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> anyConverted{false};
    // Workers call settings.report and progress.advance at the same time, so both must accept
    // calls from several threads.
    auto worker = [&] {
        // fetch_add gives each index to one worker, so no two threads touch the same element of
        // ok; an index past the end stops the worker.
        for (size_t i; (i = next.fetch_add(1)) < inputs.size();) {
            NoProgress frames; // the batch counts files
            // The last argument holds back the loss notes, which are given once for the batch
            // after the workers finish.
            if (ok[i]) ok[i] = convertOne(inputs[i], outputs[i], settings, frames, false);
            if (ok[i]) anyConverted = true;
            progress.advance(1);
        }
    };
    // The calling thread is a worker too, so the pool holds one fewer: 4 jobs for 2 inputs give 2
    // workers, one of them in the pool. With jobs at 0 there is still one.
    const unsigned threads = std::max(1U, std::min<unsigned>(jobs, inputs.size()));
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    pool.clear(); // joins
    // When nothing was converted there is no output for the notes to describe.
    if (anyConverted)
        for (const std::string& note : lossNotes(sample))
            report(directory, note);
    // Inputs refused for a colliding name count here as well, since their entries were 0 from the
    // start.
    return std::find(ok.begin(), ok.end(), 0) == ok.end();
}

} // namespace haru
