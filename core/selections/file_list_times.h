// Times as Raven counts them over a list of files: the files one after another, each as long as
// its frames at its rate, the gaps between them not counted. A selection table made over a
// deployment's files gives "Begin Time (s)" in these seconds from the first file's first sample,
// and "Begin File" and "File Offset (s)" in the file that holds the beginning.
#pragma once

#include "deployment/deployment.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace haru {

class FileListTimes {
  public:
    // The deployment must outlive this.
    explicit FileListTimes(const Deployment& deployment);

    struct Place {
        std::size_t member = 0; // its number in deployment.members()
        double fileOffset = 0;  // seconds from its first sample
        double listSeconds = 0; // seconds from the first member's first sample, over the list
    };
    // Where a UTC time stands: in the member that holds it (the earlier where members overlap).
    // A time no member holds stands at the start of the next member, or, for the end of a
    // selection (`ending`), at the end of the one before; before the first member at its start,
    // after the last at its end.
    Place placeOf(double time, bool ending) const;
    // The UTC time of seconds over the list; nothing beyond its ends.
    std::optional<double> timeOfListSeconds(double seconds) const;
    // The UTC time of an offset into the member named `file`: its path as the deployment has it,
    // or its file name alone (as Raven writes it) when only one member has that name.
    std::optional<double> timeInFile(std::string_view file, double offset) const;
    // The member's file name alone, as "Begin File" holds it.
    std::string fileNameOf(std::size_t member) const;

  private:
    double startOf(std::size_t member) const;
    double endOf(std::size_t member) const;

    const Deployment& deployment_;
    std::vector<double> listStart_; // each member's first sample in seconds over the list
    std::vector<double> start_;     // and its UTC time (members are in order of start times)
};

} // namespace haru
