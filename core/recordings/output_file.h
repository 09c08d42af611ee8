// An output written beside its final name and moved into place only when complete, so that a
// failed conversion leaves nothing at the output's name.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace haru {

// The output name that stands for standard output, where a writer supports it.
inline constexpr const char* kStandardOutputName = "-";

// Why `out` cannot name an output that has to be a file or a directory (`what`: "day files", "a
// netCDF file", ...): kStandardOutputName is standard output, which cannot hold one; "" otherwise.
std::string fileOutputProblem(const std::string& out, const std::string& what);

class OutputFile {
  public:
    // Refuses `out` when it is the same file as `in` (whatever the names) or, unless `overwrite`,
    // when it exists; then creates an empty temporary file in out's directory. The first output a
    // process prepares in a directory removes the temporary files there that processes of this
    // machine that no longer run had left (killed before they finished). Null with the reason in
    // *error on failure.
    static std::unique_ptr<OutputFile> prepare(const std::string& in, const std::string& out,
                                               bool overwrite, std::string* error);
    ~OutputFile(); // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Where the writer writes; it exists and is empty. Its name says which process writes it
    // (temporary_name.h), so that one left by a process that was killed is known.
    const std::string& temporaryPath() const { return temporary_; }
    // Writes the whole of the output into the temporary file; 0, or the system's error number.
    int writeContents(const void* bytes, size_t size);
    // Moves the finished temporary file to the output's name (refusing, unless overwriting, a file
    // that appeared there meanwhile).
    bool commit(std::string* error);

  private:
    OutputFile(std::string temporary, std::string out, bool overwrite, size_t slot);
    std::string temporary_;
    std::string out_;
    bool overwrite_;
    bool committed_ = false;
    size_t slot_; // where the signal handler finds the temporary file
};

// Writes `bytes` to `out` through an OutputFile: the whole of it or nothing. False with the reason
// in *error.
bool writeWholeOutput(const std::string& out, const std::string& bytes, bool overwrite,
                      std::string* error);

// Reads the process's file-creation mask once; call before starting threads that create files.
void rememberUmask();

// Makes interrupting signals (SIGINT, SIGTERM, SIGHUP) remove the temporary outputs in progress
// before the process ends, and makes a write past a file size limit fail (EFBIG) instead of
// killing the process, so that it is reported and cleaned up like any failed write.
void cleanUpOnSignals();

} // namespace haru
