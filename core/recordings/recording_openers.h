// The two ways a recording is opened, tried in this order by openRecording: through the loaded
// modules, then through libsndfile.
#pragma once

#include "recordings/recording.h"

namespace haru {

// Through the module whose type claims the bytes (by the name's extension and the leading
// bytes, as the host chooses). Null when none claims them (*claimed false, *error untouched) or
// when the claiming module refuses them (*claimed true, its reason in *error).
RecordingPtr openThroughModules(const std::shared_ptr<ByteSource>& source, bool* claimed,
                                std::string* error);
// Why bytes that no module claims and libsndfile does not read are refused: "Not a sound file of
// a known type (known: the modules' types, and the formats libsndfile reads)."
std::string modulesRefusal();

// For bytes that no reader took: "the header is cut short: ..." when they begin as a HaruII
// header and are shorter than one, else "".
std::string cutShortText(ByteSource& source);

// Through libsndfile. Null when it cannot read the bytes, with *error empty when it does not
// recognise their format and its reason when it knows the format but finds them damaged.
RecordingPtr openThroughSndfile(const std::shared_ptr<ByteSource>& source, std::string* error);

} // namespace haru
