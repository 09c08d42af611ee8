// Members' sample times counted as their runs count them, and their durations added up.
#include "selections/file_list_times.h"

#include <algorithm>
#include <filesystem>

namespace haru {

// listStart_ gets one entry more than there are members, the last being the total: durations of 10
// and 20 seconds give 0, 10, 30.
FileListTimes::FileListTimes(const Deployment& deployment) : deployment_(deployment) {
    double seconds = 0;
    for (std::size_t m = 0; m < deployment.members().size(); ++m) {
        listStart_.push_back(seconds);
        seconds += deployment.members()[m].facts.duration();
        start_.push_back(startOf(m));
    }
    listStart_.push_back(seconds);
}

double FileListTimes::startOf(std::size_t member) const {
    const Member& m = deployment_.members()[member];
    return deployment_.runs()[m.run].timeOf(int64_t(m.offsetInRun));
}

// The time of the frame just after the member's last one, so the end is exclusive.
double FileListTimes::endOf(std::size_t member) const {
    const Member& m = deployment_.members()[member];
    return deployment_.runs()[m.run].timeOf(int64_t(m.offsetInRun + m.facts.frames));
}

// The binary search needs start_ in ascending order. A time in a gap goes to the end of the member
// before it when `ending` is set, otherwise to the start of the next; times outside the list go to
// its nearest end.
FileListTimes::Place FileListTimes::placeOf(double time, bool ending) const {
    const std::size_t count = deployment_.members().size();
    const auto at = [&](std::size_t member, double offset) {
        return Place{member, offset, listStart_[member] + offset};
    };
    if (count == 0) return {};
    // Members starting at or before the time; of those, the earliest that still holds it.
    const std::size_t after =
        std::size_t(std::upper_bound(start_.begin(), start_.end(), time) - start_.begin());
    std::optional<std::size_t> holder;
    // Walks backwards and overwrites the holder, so the earliest match is left. At most nine
    // members are looked at.
    for (std::size_t m = after; m-- > 0;) {
        if (endOf(m) > time) holder = m;
        if (after - m > 8) break; // overlaps reach back a few members at most
    }
    if (holder) return at(*holder, time - startOf(*holder));
    if (after == 0) return at(0, 0);
    if (after == count || ending) return at(after - 1, endOf(after - 1) - startOf(after - 1));
    return at(after, 0);
}

std::optional<double> FileListTimes::timeOfListSeconds(double seconds) const {
    const std::size_t count = deployment_.members().size();
    if (count == 0 || seconds < 0 || seconds > listStart_.back()) return std::nullopt;
    // The total is left out of the search, so with starts 0, 10, 30 a value of 30 falls 20 seconds
    // into the second member, not past the list.
    const auto next =
        std::upper_bound(listStart_.begin(), listStart_.begin() + long(count), seconds);
    const std::size_t member = std::size_t(next - listStart_.begin()) - 1;
    return startOf(member) + (seconds - listStart_[member]);
}

std::string FileListTimes::fileNameOf(std::size_t member) const {
    return std::filesystem::path(deployment_.members()[member].path).filename().string();
}

// A full path match returns at once, even after matches by name. A bare file name counts only if
// exactly one member has it. The offset is not checked against the member's length.
std::optional<double> FileListTimes::timeInFile(std::string_view file, double offset) const {
    std::optional<std::size_t> byName;
    int named = 0;
    for (std::size_t m = 0; m < deployment_.members().size(); ++m) {
        if (deployment_.members()[m].path == file) return startOf(m) + offset;
        if (fileNameOf(m) == file) {
            byName = m;
            ++named;
        }
    }
    if (named != 1) return std::nullopt;
    return startOf(*byName) + offset;
}

} // namespace haru
