// A directory that outputs go into, made with its parents where missing. The directories it made
// are removed again at the end if nothing was left in them, so that a run that fails before its
// first output (a full disk) leaves no empty directory behind.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace haru {

class OutputDirectory {
  public:
    // Null with "Cannot make the directory: reason" in *error.
    static std::unique_ptr<OutputDirectory> make(const std::string& directory, std::string* error);
    ~OutputDirectory();
    // The directories this made, deepest first, handed to whoever removes them with removeUnused
    // once the outputs are written (work spread over processes, which no one object outlives);
    // this object then removes none.
    std::vector<std::string> release();
    // Removes the directories of `made` (deepest first, as release gives them) that hold nothing,
    // up to the first that holds something, which is kept with those above it.
    static void removeUnused(const std::vector<std::string>& made);
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;

  private:
    explicit OutputDirectory(std::vector<std::string> made) : made_(std::move(made)) {}
    std::vector<std::string> made_; // deepest first
};

} // namespace haru
