// Reading parameters: each known name once, its text as the kind of value it names.
#include "query.h"

#include "base/fail_with.h"
#include "base/utf8.h"
#include "recordings/time_text.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>

namespace haru_server {

namespace {

using haru::failWith;

// "token" may come with any request (a script's first one); it is checked before parsing.
constexpr const char* kTokenParameter = "token";

// Request text in an error message is cut to 64 bytes plus "...", so a long value cannot swell the
// answer. The cut comes before validUtf8, since it may fall inside a character.
std::string quoted(const std::string& text) {
    std::string q = "'";
    q += haru::validUtf8(text.size() > 64 ? text.substr(0, 64) + "..." : text);
    q += '\'';
    return q;
}

// The parameters by name, after checking that each is known and given once.
class Reader {
  public:
    // Keeps a reference to the parameters, so they must outlive the reader; the parse functions
    // make one per call.
    Reader(const Params& params, std::initializer_list<const char*> known) : params_(params) {
        for (const char* name : known)
            known_.insert(name);
    }

    // Must run before values are read: text() looks at a single entry for a name, so a second
    // value would otherwise go unnoticed.
    bool check(std::string* error) const {
        std::set<std::string> seen;
        for (const auto& [name, value] : params_) {
            if (name == kTokenParameter) continue;
            if (!known_.count(name)) {
                std::string names;
                for (const std::string& k : known_)
                    names += (names.empty() ? "" : ", ") + k;
                return failWith(error, "There is no parameter " + quoted(name) +
                                           "; this request takes " + names + ".");
            }
            // insert reports false for a name already seen, which is how a repeat such as
            // "from=1&from=2" is caught.
            if (!seen.insert(name).second)
                return failWith(error, "The parameter " + name + " is given twice.");
        }
        return true;
    }

    // Null means the parameter is absent; one given without a value is an empty text, which the
    // number readers refuse.
    const std::string* text(const char* name) const {
        const auto it = params_.find(name);
        return it == params_.end() ? nullptr : &it->second;
    }

    // Unlike the readers below, a missing time is an error: a window has no default.
    bool time(const char* name, double* value, std::string* error) const {
        const std::string* t = text(name);
        if (!t) return failWith(error, std::string("The parameter ") + name + " is missing.");
        const std::optional<double> parsed = haru::parseTime(*t);
        if (!parsed) return failWith(error, std::string(name) + ": " + haru::timeTextError(*t));
        *value = *parsed;
        return true;
    }

    // An absent parameter succeeds and leaves *value alone, so the caller's default stands. The
    // methods below follow the same rule.
    bool number(const char* name, std::optional<double>* value, std::string* error) const {
        const std::string* t = text(name);
        if (!t) return true;
        double v = 0;
        const char* end = t->data() + t->size();
        const auto [stop, ec] = std::from_chars(t->data(), end, v);
        // from_chars stops at the first character it cannot use, so `stop` must reach the end:
        // "12abc" is refused. It also accepts "inf" and "nan", which isfinite turns away.
        if (t->empty() || ec != std::errc() || stop != end || !std::isfinite(v))
            return failWith(error, std::string(name) + ": " + quoted(*t) + " is not a number.");
        *value = v;
        return true;
    }

    template <class Whole>
    bool whole(const char* name, std::optional<Whole>* value, std::string* error) const {
        const std::string* t = text(name);
        if (!t) return true;
        Whole v{};
        const char* end = t->data() + t->size();
        // The type sets the range: a value too large for Whole gives an error instead of wrapping,
        // and an unsigned Whole takes no minus sign, so "-1" is not a whole number for a channel.
        const auto [stop, ec] = std::from_chars(t->data(), end, v);
        if (t->empty() || ec != std::errc() || stop != end)
            return failWith(error,
                            std::string(name) + ": " + quoted(*t) + " is not a whole number.");
        *value = v;
        return true;
    }

    bool flag(const char* name, bool* value, std::string* error) const {
        const std::string* t = text(name);
        if (!t) return true;
        if (*t != "0" && *t != "1")
            return failWith(error, std::string(name) + ": " + quoted(*t) + " is neither 0 nor 1.");
        *value = *t == "1";
        return true;
    }

  private:
    const Params& params_;
    std::set<std::string> known_;
};

// Both times are read before they are compared. A window of no length is refused too, as `from`
// must be strictly less than `to`.
bool window(const Reader& r, WindowQuery* w, std::string* error) {
    return r.time("from", &w->from, error) && r.time("to", &w->to, error) &&
           (w->from < w->to ||
            failWith(error, "The window's start, " + haru::formatUtc(w->from) +
                                ", is not before its end, " + haru::formatUtc(w->to) + "."));
}

bool size(const Reader& r, haru::PictureLook* look, std::string* error) {
    // Optionals tell a size left out from one that is malformed, so each gets its own message.
    // Whether the size is within limits is not judged here.
    std::optional<int> width, height;
    if (!r.whole("width", &width, error) || !r.whole("height", &height, error)) return false;
    if (!width || !height) return failWith(error, "The parameters width and height are needed.");
    look->width = *width;
    look->height = *height;
    return r.number("min_db", &look->minDb, error) && r.number("max_db", &look->maxDb, error);
}

// Leaves *c empty when no channel is given, so each caller decides what that means. A given 0
// parses as a whole number and is refused here.
bool channel(const Reader& r, std::optional<unsigned>* c, std::string* error) {
    return r.whole("channel", c, error) &&
           (!*c || **c >= 1 || failWith(error, "channel: channels count from 1."));
}

} // namespace

// Overwrites only what the query names, so the caller fills *s with its defaults first. The chain
// stops at the first error, and *w and *s may then be partly filled.
bool parseLtsaQuery(const Params& params, WindowQuery* w, haru::LtsaPictureSettings* s,
                    std::string* error) {
    const Reader r(params, {"from", "to", "width", "height", "min_db", "max_db", "fmin", "fmax",
                            "log_frequency", "channel"});
    std::optional<unsigned> c;
    if (!r.check(error) || !window(r, w, error) || !size(r, &s->look, error) ||
        !r.number("fmin", &s->fmin, error) || !r.number("fmax", &s->fmax, error) ||
        !r.flag("log_frequency", &s->logFrequency, error) || !channel(r, &c, error))
        return false;
    // The window is needed twice: by the caller in *w and by the drawing call inside the settings.
    s->from = w->from;
    s->to = w->to;
    if (c) s->averages.channel = *c;
    return true;
}

// Takes the LTSA parameters plus `fft`. Its known names must match the reads below: a name read
// but not listed would be refused by check before its value was looked at.
bool parseSpectrogramQuery(const Params& params, SpectrogramQuery* q, std::string* error) {
    const Reader r(params, {"from", "to", "width", "height", "min_db", "max_db", "fmin", "fmax",
                            "log_frequency", "channel", "fft"});
    std::optional<unsigned> c;
    std::optional<int> fft;
    if (!r.check(error) || !window(r, &q->window, error) || !size(r, &q->settings.look, error) ||
        !r.number("fmin", &q->settings.fmin, error) ||
        !r.number("fmax", &q->settings.fmax, error) ||
        !r.flag("log_frequency", &q->settings.logFrequency, error) || !channel(r, &c, error) ||
        !r.whole("fft", &fft, error))
        return false;
    if (c) q->channel = *c;
    if (fft) q->settings.transform.fft = *fft;
    return true;
}

bool parseAudioQuery(const Params& params, AudioQuery* q, std::string* error) {
    const Reader r(params, {"from", "to", "speed", "channel"});
    std::optional<double> speed;
    // The channel is read straight into the optional, so leaving it out stays visible to the
    // caller as "all channels", where the picture queries fall back to a set one.
    if (!r.check(error) || !window(r, &q->window, error) || !r.number("speed", &speed, error) ||
        !channel(r, &q->channel, error))
        return false;
    if (speed) q->speed = *speed;
    return true;
}

// Fills *s field by field and appends to its `extra`, so it expects a fresh selection. After a
// failure *s may hold some of the fields.
bool parseSelectionBody(const std::string& body, haru::Selection* s, std::string* error,
                        bool* hasExtra) {
    // With exceptions turned off, malformed text gives a discarded value, so a bad body becomes an
    // ordinary error instead of a throw. An array or a bare number is refused as well.
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return failWith(error, "The body is not a JSON object.");
    const auto time = [&](const char* name, double* value) {
        const auto it = json.find(name);
        if (it == json.end())
            return failWith(error, std::string("The field ") + name + " is missing.");
        if (it->is_number()) {
            *value = it->get<double>();
            return true;
        }
        // A text that parseTime cannot read falls through to the same message as a value of the
        // wrong type.
        if (it->is_string())
            if (const std::optional<double> t = haru::parseTime(it->get<std::string>())) {
                *value = *t;
                return true;
            }
        return failWith(error, std::string("The field ") + name +
                                   " is neither seconds since 1970 nor a time text.");
    };
    const auto number = [&](const char* name, double* value) {
        const auto it = json.find(name);
        if (it == json.end())
            return failWith(error, std::string("The field ") + name + " is missing.");
        if (!it->is_number())
            return failWith(error, std::string("The field ") + name + " is not a number.");
        *value = it->get<double>();
        return true;
    };
    // Unknown names are looked for before the needed fields, so a misspelt "lowfreq" is reported
    // by its own name and not as a missing low_freq.
    for (const auto& [key, value] : json.items())
        if (key != "begin" && key != "end" && key != "low_freq" && key != "high_freq" &&
            key != "channel" && key != "annotation" && key != "extra" && key != "id" &&
            key != "begin_utc" && key != "end_utc")
            return failWith(error, "There is no field " + quoted(key) +
                                       " in a selection; the fields are begin, end, low_freq, "
                                       "high_freq, channel, annotation and extra.");
    if (!time("begin", &s->begin) || !time("end", &s->end) || !number("low_freq", &s->lowFreq) ||
        !number("high_freq", &s->highFreq))
        return false;
    if (const auto it = json.find("channel"); it != json.end()) {
        // Only JSON integers without a sign pass: -1 and 1.0 are refused by type. The range is
        // checked at 64 bits, before the narrowing to unsigned could change the value.
        if (!it->is_number_unsigned() || it->get<uint64_t>() < 1 ||
            it->get<uint64_t>() > haru::kMaxSelectionChannel)
            return failWith(error, "The field channel is not a channel number from 1 to " +
                                       std::to_string(haru::kMaxSelectionChannel) + ".");
        s->channel = unsigned(it->get<uint64_t>());
    }
    if (const auto it = json.find("annotation"); it != json.end()) {
        if (!it->is_string()) return failWith(error, "The field annotation is not a text.");
        s->annotation = it->get<std::string>();
    }
    // Set from the presence of the key alone, so an empty object counts as given: an update can
    // then tell "no extra columns" from "extra not mentioned".
    if (hasExtra) *hasExtra = json.contains("extra");
    if (const auto it = json.find("extra"); it != json.end()) {
        if (!it->is_object()) return failWith(error, "The field extra is not an object of texts.");
        for (const auto& [key, value] : it->items()) {
            if (!value.is_string())
                return failWith(error, "The field extra is not an object of texts.");
            s->extra.emplace_back(key, value.get<std::string>());
        }
    }
    // The rules that span fields are left to the library's check, which runs last because it needs
    // the whole selection.
    return haru::validateSelection(*s, error);
}

} // namespace haru_server
