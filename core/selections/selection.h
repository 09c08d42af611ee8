// A selection: a box on the spectrogram of a deployment, from one UTC time to another and from one
// frequency to another on one channel, with a label; what an analyst marks and a detector finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace haru {

struct Selection {
    int64_t id = 0;                   // the store's number for it, from 1; 0 before it is stored
    double begin = 0, end = 0;        // seconds since 1970 UTC
    double lowFreq = 0, highFreq = 0; // Hz
    unsigned channel = 1;             // from 1
    std::string annotation;           // the label
    // Columns of an imported table that haru has no field for, as (name, value), kept so that the
    // table written again holds them.
    std::vector<std::pair<std::string, std::string>> extra;
};

// The longest label, in bytes, and the highest channel number.
inline constexpr std::size_t kMaxAnnotationBytes = 4096;
inline constexpr unsigned kMaxSelectionChannel = 65535;

// Checks a selection on its own: times of 0000 to 9999, the beginning before the end,
// frequencies of 0 Hz or more with the lowest below the highest, a channel from 1, a label of at
// most kMaxAnnotationBytes. False with a text naming the field in *error.
bool validateSelection(const Selection& selection, std::string* error);

} // namespace haru
