/*
 * Wraps the library's batch steps as Python functions that return small records instead of raising
 * for a file that fails. Each wrapper copies its Python arguments into C++ strings first, does its
 * work, and then builds the Python result. The wrappers that make directories, convert, search or
 * remove do that work with the GIL released, so no Python object may be touched inside those
 * blocks. Failures and notes gather in a Messages object whose reporter is handed to the library
 * and whose list becomes a field of the result.
 */
#include "batch.h"

#include "errors.h"
#include "messages.h"
#include "records.h"

#include "convert/convert.h"
#include "recordings/output_directory.h"
#include "recordings/temporary_name.h"
#include "recordings/time_text.h"

#include <pybind11/stl.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace haru_python {

namespace {

namespace py = pybind11;

// Copies the paths out while the GIL is held, keeping their order and duplicates, so that the
// callers can release it afterwards. Any Python iterable will do, a generator included, as it is
// walked once.
std::vector<std::string> pathList(const py::iterable& paths) {
    std::vector<std::string> list;
    for (const py::handle path : paths)
        list.push_back(pathBytes(py::reinterpret_borrow<py::object>(path)));
    return list;
}

// BatchOutputs(outputs, refusals): each input's output name (None for an input refused because an
// earlier one gives the same name) and the refusals as Messages.
py::object batchOutputs(const py::iterable& inputs, const py::object& directory,
                        const std::string& format) {
    Messages refusals;
    const std::vector<std::string> outputs =
        haru::batchOutputs(pathList(inputs), pathBytes(directory), format, refusals.reporter());
    // A refused input has an empty name in the library's list and still takes a place here, as
    // None, so the positions stay in step with that list.
    py::list names;
    for (const std::string& output : outputs)
        names.append(output.empty() ? py::none() : Messages::fsText(output));
    return record("BatchOutputs", names, refusals.list());
}

// MadeDirectory(problem, made): the directory outputs go into, made with its parents where
// missing, as the haru tool makes it; the directories made (deepest first, for
// remove_unused_directories once the outputs are written), or the problem (None when there is
// none).
py::object makeOutputDirectory(const py::object& directory) {
    const std::string path = pathBytes(directory);
    std::string problem;
    std::vector<std::string> made;
    {
        // problem and made are plain C++ values and can be filled without the GIL; the Python list
        // is built after this block, when the GIL is held again.
        const py::gil_scoped_release released;
        // The prepared object ends with this statement. release() takes the list of directories
        // out of it, so that the caller can later hand them to remove_unused_directories.
        if (const auto prepared = haru::OutputDirectory::make(path, &problem))
            made = prepared->release();
    }
    py::list list;
    for (const std::string& p : made)
        list.append(Messages::fsText(p));
    // Both branches are made py::object because the conditional operator needs one common type for
    // None and a str.
    return record("MadeDirectory",
                  problem.empty() ? py::object(py::none()) : py::object(py::str(problem)), list);
}

// The paths are passed on in the order given. That should be the order makeOutputDirectory
// returned, deepest first, because a parent is not empty while a directory it holds still exists.
void removeUnusedDirectories(const py::iterable& made) {
    const std::vector<std::string> paths = pathList(made);
    const py::gil_scoped_release released;
    haru::OutputDirectory::removeUnused(paths);
}

// Conversion(converted, messages): converts `input` to `output` as one file of a batch (what the
// format cannot keep is left to the batch); the failures and notes as Messages.
py::object convertOne(const py::object& input, const py::object& output, bool overwrite,
                      std::optional<double> startTime) {
    // Both paths become C++ strings before the GIL is released, since reading a Python object
    // needs it.
    const std::string in = pathBytes(input), out = pathBytes(output);
    Messages messages;
    bool converted = false;
    {
        const py::gil_scoped_release released;
        haru::ConvertSettings settings;
        // None from Python arrives as an empty optional and stays one, so a missing start time
        // differs from a start time of 0.
        settings.startTime = startTime;
        settings.overwrite = overwrite;
        settings.report = messages.reporter();
        haru::NoProgress progress;
        converted = haru::convertOne(in, out, settings, progress, false);
    }
    // messages.list() makes Python objects, so it is called after the block that ran without the
    // GIL.
    return record("Conversion", converted, messages.list());
}

// AbandonedTemporaries(found, messages): the abandoned temporary files in the directory, each a
// Temporary(path, output).
py::object abandonedTemporaries(const py::object& directory) {
    const std::string path = pathBytes(directory);
    Messages messages;
    std::vector<haru::AbandonedTemporary> found;
    {
        const py::gil_scoped_release released;
        found = haru::abandonedTemporaries(path, messages.reporter());
    }
    py::list list;
    // Each entry pairs the leftover file with the output it was meant to become, so that a caller
    // can name both before deciding on removal.
    for (const haru::AbandonedTemporary& temporary : found)
        list.append(record("Temporary", Messages::fsText(temporary.path),
                           Messages::fsText(temporary.output)));
    return record("AbandonedTemporaries", list, messages.list());
}

// Removal(removed, messages): removes those of the temporary files that are still abandoned.
py::object removeAbandonedTemporaries(const py::iterable& temporaries) {
    const std::vector<std::string> paths = pathList(temporaries);
    Messages messages;
    size_t removed = 0;
    {
        const py::gil_scoped_release released;
        // A path that is not removed does not stop the loop; it adds nothing to the count: of
        // three paths where the second gives false, removed ends at 2. The library is asked about
        // each file again here, since its state may have changed after the search.
        for (const std::string& path : paths)
            removed += haru::removeAbandonedTemporary(path, messages.reporter()) ? 1 : 0;
    }
    return record("Removal", removed, messages.list());
}

} // namespace

// Registers the record types and the functions that fill them. The names must match the first
// argument of the record() calls above, and the field names must stand in the order in which those
// calls give their values.
void addBatch(py::module_& m) {
    addRecordType(m, "BatchOutputs", {"outputs", "refusals"},
                  "The output each input of a batch gets (None where an earlier input gives the "
                  "same one), and the refusals as Messages.");
    addRecordType(m, "Conversion", {"converted", "messages"},
                  "Whether one file of a batch was converted, and its failures and notes as "
                  "Messages.");
    addRecordType(m, "Temporary", {"path", "output"},
                  "A temporary file whose writer ended before it was complete, and the output it "
                  "was to become.");
    addRecordType(m, "AbandonedTemporaries", {"found", "messages"},
                  "The Temporary files found, and the Messages of the search.");
    // The problem comes first, as in makeOutputDirectory's record() call; swapping the two names
    // would label the list of directories as the problem.
    addRecordType(m, "MadeDirectory", {"problem", "made"},
                  "The directories made for outputs (deepest first), or why the directory cannot "
                  "be made (None when it can).");
    addRecordType(m, "Removal", {"removed", "messages"},
                  "How many temporary files were removed, and the Messages of those that could "
                  "not be.");
    m.def("batch_outputs", &batchOutputs, py::arg("inputs"), py::arg("directory"),
          py::arg("format"),
          "BatchOutputs: the output name each input of a batch gets and the refusals.");
    m.def("make_output_directory", &makeOutputDirectory, py::arg("directory"),
          "MadeDirectory: the directory outputs go into made with its parents where missing, as "
          "the haru tool makes it: the directories made, or the problem.");
    m.def("remove_unused_directories", &removeUnusedDirectories, py::arg("made"),
          "Removes the directories make_output_directory made (its list) that hold nothing, as "
          "the haru tool does once its outputs are written.");
    m.def("convert_one", &convertOne, py::arg("input"), py::arg("output"), py::arg("overwrite"),
          py::arg("start_time"),
          "Conversion: one file of a batch converted, its failures and notes. Releases the GIL.");
    // This and the next few functions are bound straight to the library and run with the GIL held.
    // The notes are asked for once per batch because convert_one leaves them out for the single
    // files.
    m.def("loss_notes", &haru::lossNotes, py::arg("name"),
          "What an output of this name cannot keep, as notes to give once.");
    m.def("same_start_refusal", &haru::sameStartRefusal, py::arg("inputs"), py::arg("allowed"),
          "Why one --start-time for this many inputs is refused (every output would get it) "
          "unless --allow-same-start, or \"\".");
    m.def("start_time_refusal", &haru::startTimeRefusal, py::arg("name"),
          "Why an output of this name cannot carry a given start time, or ''.");
    m.def("time_text_error", &haru::timeTextError, py::arg("text"),
          "Why a text is not a time, naming the forms that are.");
    m.def("machine_tag", &haru::machineTag,
          "This machine and process-id namespace as temporary files' names give it: processes "
          "with the same tag can tell which of each other's temporary files are abandoned.");
    m.def("abandoned_temporaries", &abandonedTemporaries, py::arg("directory"),
          "AbandonedTemporaries: the temporary files in the directory whose writers on this "
          "machine have ended (killed before they finished).");
    // Each item is converted as a path, so the caller passes the paths of the temporary files.
    m.def("remove_abandoned_temporaries", &removeAbandonedTemporaries, py::arg("temporaries"),
          "Removal: removes those of the temporary files that are still abandoned.");
}

} // namespace haru_python
