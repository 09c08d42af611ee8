// Opening a recording, whatever its format, and what every kind of recording shares.
#include "recordings/recording.h"

#include "recordings/recording_openers.h"

#include <algorithm>
#include <set>

namespace haru {

Recording::Recording(RecordingInfo info, std::string name)
    : info_(std::move(info)), name_(std::move(name)) {
    // Filled in directly, since applySelection() is pure virtual here and the derived part does
    // not exist yet.
    for (unsigned c = 0; c < info_.channels; ++c)
        selected_.push_back(c);
}

bool Recording::selectChannels(const std::vector<unsigned>& wanted, std::string* error) {
    // Every channel is checked before selected_ changes, so a refusal leaves the earlier selection
    // in force. The message counts from one: index 2 in a two-channel file is reported as channel
    // 3.
    for (unsigned c : wanted)
        if (c >= channels()) {
            *error = "There is no channel " + std::to_string(c + 1) + ": the file has " +
                     std::to_string(channels()) + ".";
            return false;
        }
    // The set below sorts and drops repeats, so {2, 0, 2} selects 0 and 2.
    selected_.clear();
    if (wanted.empty())
        for (unsigned c = 0; c < channels(); ++c)
            selected_.push_back(c);
    else
        for (unsigned c : std::set<unsigned>(wanted.begin(), wanted.end()))
            selected_.push_back(c);
    applySelection();
    return true;
}

RecordingPtr openRecording(std::shared_ptr<ByteSource> source, std::string* error) {
    bool claimed = false;
    std::string modulesError;
    if (RecordingPtr r = openThroughModules(source, &claimed, &modulesError)) return r;
    std::string sndfileError;
    if (RecordingPtr r = openThroughSndfile(source, &sndfileError)) return r;
    // The most telling reason wins: libsndfile's when it knew the format but found damage, then a
    // header cut short, then the claiming module's own, and the general refusal only when no
    // module claimed the bytes.
    if (!sndfileError.empty()) {
        *error = sndfileError;
    } else if (const std::string cut = cutShortText(*source); !cut.empty()) {
        *error = cut;
    } else {
        *error = claimed ? modulesError : modulesRefusal();
    }
    return nullptr;
}

RecordingPtr openRecording(const std::string& path, std::string* error, int* systemError) {
    std::unique_ptr<FileBytes> file = openFileBytes(path, error, systemError);
    if (!file) return nullptr;
    return openRecording(std::shared_ptr<ByteSource>(std::move(file)), error);
}

bool selectColumns(Recording& recording, const std::vector<unsigned>& channels,
                   std::vector<unsigned>* columns, std::string* error) {
    if (!recording.selectChannels(channels, error)) return false;
    columns->clear();
    const std::vector<unsigned>& selected = recording.selected();
    if (channels.empty()) {
        for (unsigned k = 0; k < selected.size(); ++k)
            columns->push_back(k);
        return true;
    }
    // The binary search relies on selected() being ascending and holding each channel asked for,
    // which the successful selection above ensures. For channels {2, 0, 2} the selection is {0, 2}
    // and the columns are 1, 0, 1.
    for (unsigned c : channels)
        columns->push_back(static_cast<unsigned>(
            std::lower_bound(selected.begin(), selected.end(), c) - selected.begin()));
    return true;
}

} // namespace haru
