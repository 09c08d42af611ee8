// haru serve's requests as a client may send them: a query string, split and decoded as the HTTP
// library does, read as each endpoint reads it; or a selection's JSON body. Nothing crashes,
// whatever is read is a window of finite times in order, and a selection read is one the store
// takes. The first byte chooses the endpoint.
#include "harness.h"
#include "query.h"

#include <cmath>
#include <httplib.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string error;
    const auto window = [](const haru_server::WindowQuery& w) {
        FUZZ_CHECK(std::isfinite(w.from) && std::isfinite(w.to) && w.from < w.to,
                   "window %.17g to %.17g", w.from, w.to);
    };
    haru_server::Params params;
    switch (data[0] % 4) {
    case 0: {
        httplib::detail::parse_query_text(text, params);
        haru_server::WindowQuery w;
        haru::LtsaPictureSettings settings;
        if (haru_server::parseLtsaQuery(params, &w, &settings, &error))
            window(w);
        else
            FUZZ_CHECK(!error.empty(), "a refusal without a text");
        break;
    }
    case 1: {
        httplib::detail::parse_query_text(text, params);
        haru_server::SpectrogramQuery q;
        if (haru_server::parseSpectrogramQuery(params, &q, &error)) {
            window(q.window);
            FUZZ_CHECK(q.channel >= 1, "channel %u", q.channel);
        } else {
            FUZZ_CHECK(!error.empty(), "a refusal without a text");
        }
        break;
    }
    case 2: {
        httplib::detail::parse_query_text(text, params);
        haru_server::AudioQuery q;
        if (haru_server::parseAudioQuery(params, &q, &error)) {
            window(q.window);
            FUZZ_CHECK(std::isfinite(q.speed), "speed %.17g", q.speed);
        } else {
            FUZZ_CHECK(!error.empty(), "a refusal without a text");
        }
        break;
    }
    default: {
        haru::Selection s;
        if (haru_server::parseSelectionBody(text, &s, &error)) {
            std::string why;
            FUZZ_CHECK(haru::validateSelection(s, &why), "read but refused: %s", why.c_str());
        } else {
            FUZZ_CHECK(!error.empty(), "a refusal without a text");
        }
    }
    }
    return 0;
}
