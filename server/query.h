// The parameters of haru serve's requests read into the settings of the library's calls: times as
// any of the tool's time texts, numbers as numbers, nothing unknown and nothing given twice. The
// ranges are the library's own checks (validateLtsaPicture, validateSpectrogramTile, the window's
// limits), made by the callers and the calls; what is read here is only what the texts say.
#pragma once

#include "pictures/ltsa.h"
#include "pictures/spectrogram_tile.h"
#include "selections/selection.h"

#include <map>
#include <optional>
#include <string>

namespace haru_server {

// A request's query parameters, decoded (httplib::Params).
using Params = std::multimap<std::string, std::string>;

// A window of the deployment: [from, to), seconds since 1970 UTC.
struct WindowQuery {
    double from = 0, to = 0;
};

// /api/ltsa: from, to, width, height; min_db, max_db, fmin, fmax, log_frequency (0 or 1), channel.
bool parseLtsaQuery(const Params& params, WindowQuery* window, haru::LtsaPictureSettings* settings,
                    std::string* error);

// /api/spectrogram: from, to, width, height; fmin, fmax, min_db, max_db, log_frequency, channel,
// fft.
struct SpectrogramQuery {
    WindowQuery window;
    unsigned channel = 1;
    haru::SpectrogramTileSettings settings;
};
bool parseSpectrogramQuery(const Params& params, SpectrogramQuery* query, std::string* error);

// /api/audio: from, to; speed (default 1), channel (default: all).
struct AudioQuery {
    WindowQuery window;
    double speed = 1;
    std::optional<unsigned> channel;
};
bool parseAudioQuery(const Params& params, AudioQuery* query, std::string* error);

// The JSON body of POST /api/selections and PUT /api/selections/ID: begin and end (seconds since
// 1970, or a time text), low_freq and high_freq (Hz), channel (default 1), annotation (default
// empty), extra (an object of texts); id, begin_utc and end_utc, which GET gives, are passed over.
// The selection is checked as the store checks it. *hasExtra, when given, says whether the body
// named extra at all: a change that leaves it out keeps the columns the selection has.
bool parseSelectionBody(const std::string& body, haru::Selection* selection, std::string* error,
                        bool* hasExtra = nullptr);

} // namespace haru_server
