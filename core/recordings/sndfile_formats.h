// The formats libsndfile reads and writes, by the extensions people give their files.
#pragma once

#include <optional>
#include <string>

namespace haru {

// libsndfile's major format for a file name's extension (in any case; "aif" and "ogg" too, which
// libsndfile does not list), or nothing.
std::optional<int> sndfileMajorFormatFor(const std::string& name);

// Whether a file of this name looks like a recording: its folded extension matches a registered
// type's pattern, or it is one that libsndfile reads.
bool namedLikeRecording(const std::string& name);

} // namespace haru
