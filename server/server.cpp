// Routes, the checks every request passes first, and the answers as JSON, PNG, WAV and text.
#include "server.h"

#include "deployment/timeline_records.h"
#include "pictures/level_tile.h"
#include "query.h"
#include "recordings/time_text.h"
#include "selections/raven_table.h"
#include "selections/selection_table.h"
#include "views/window.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace haru_server {

namespace {

using Json = nlohmann::ordered_json;

// Compact JSON. Bytes that are not valid UTF-8, as a file name or an annotation may hold, are
// replaced; the default handling would throw and lose the whole answer.
std::string jsonText(const Json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void answerError(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(jsonText({{"error", text}}), "application/json");
}

// Gives the times both as seconds and as ISO text. parseSelectionBody accepts these same names, so
// a client can change a selection it was given and send it back whole.
Json selectionJson(const haru::Selection& s) {
    Json extra = Json::object();
    for (const auto& [name, value] : s.extra)
        extra[name] = value;
    return {{"id", s.id},
            {"begin", s.begin},
            {"end", s.end},
            {"begin_utc", haru::formatIsoUtc(s.begin)},
            {"end_utc", haru::formatIsoUtc(s.end)},
            {"low_freq", s.lowFreq},
            {"high_freq", s.highFreq},
            {"channel", s.channel},
            {"annotation", s.annotation},
            {"extra", extra}};
}

// Six significant digits: -12.3456789 becomes "-12.3457". The longest such text is far below the
// 32 bytes of the buffer.
std::string numberHeader(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The body is the bare PNG, so what the page needs to label it travels in headers: the level range
// drawn and the number of gap columns.
void answerTile(httplib::Response& res, const haru::LevelTile& tile) {
    res.set_header("X-Haru-Min-Db", numberHeader(tile.range.minDb));
    res.set_header("X-Haru-Max-Db", numberHeader(tile.range.maxDb));
    res.set_header("X-Haru-Gap-Columns", std::to_string(tile.gapColumns));
    res.set_content(tile.png, "image/png");
}

// Answers with the handler's result, or 500 with what went wrong when it throws (it should not).
template <class Handler> httplib::Server::Handler guarded(Handler handler) {
    // The handler is copied into the returned function, which outlives this call; what the handler
    // itself captured by reference must live as long as the server.
    return [handler](const httplib::Request& req, httplib::Response& res) {
        try {
            handler(req, res);
        } catch (const std::exception& e) {
            answerError(res, 500, std::string("The server failed: ") + e.what());
        }
    };
}

} // namespace

Server::Server(ServeContext context)
    : context_(std::move(context)), http_(std::make_unique<httplib::Server>()) {}

// Defined here because destroying the unique_ptr needs the complete httplib::Server, which this
// source includes.
Server::~Server() = default;

// Must succeed before address or run is called. The order inside matters: the port must be known
// before Access is built, since allowed hosts and the cookie name contain it, and Access must
// exist before route captures it.
bool Server::bind(const std::string& host, int port, std::string* error) {
    std::string token;
    if (!makeToken(&token, error)) return false;
    // A larger body is answered with 413, for which the error handler set in route supplies the
    // text.
    http_->set_payload_max_length(kMaxBodyBytes);
    http_->set_keep_alive_timeout(10);
    http_->set_read_timeout(10);
    if (port == 0) {
        port_ = http_->bind_to_any_port(host);
        // bind_to_any_port reports failure as a negative number; making it 0 lets the one test
        // below cover both ways of binding.
        if (port_ < 0) port_ = 0;
    } else if (http_->bind_to_port(host, port)) {
        port_ = port;
    }
    if (port_ <= 0) {
        *error = "Cannot listen on " + host + ":" + std::to_string(port) + " (" +
                 std::strerror(errno) + "); give another --port, or --port 0 for a free one.";
        return false;
    }
    host_ = host;
    // The loopback names are accepted whatever address is bound. A wildcard address is not added,
    // as it names no single host, so under it only these three pass.
    std::vector<std::string> hosts = {"127.0.0.1", "localhost", "::1"};
    if (host != "0.0.0.0" && host != "::") hosts.push_back(host);
    access_.emplace(token, hosts, port_);
    route();
    return true;
}

std::string Server::address() const {
    const bool any = host_ == "0.0.0.0" || host_ == "::";
    const bool ipv6 = !any && host_.find(':') != std::string::npos;
    const std::string host = any ? "127.0.0.1" : ipv6 ? "[" + host_ + "]" : host_;
    return "http://" + host + ":" + std::to_string(port_) + "/?token=" + access_->token();
}

// Blocks while serving, until stop is called from another thread or the listening fails.
bool Server::run() {
    return http_->listen_after_bind();
}

void Server::stop() {
    http_->stop();
}

// Sets the handlers, which httplib runs on its worker threads, several at a time. They hold
// references to access_ and context_, so this object must stay in place while serving, and what
// they share must bear concurrent use.
void Server::route() {
    httplib::Server& s = *http_;
    const Access& access = *access_;
    ServeContext& c = context_;

    // Sent with the answers of every route: nothing is cached, no address is passed on as a
    // referrer, and the page may load only its own files, plus pictures and sound it makes into
    // blobs.
    s.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy",
         "default-src 'self'; img-src 'self' blob:; media-src 'self' blob:; frame-ancestors "
         "'none'; base-uri 'none'; form-action 'none'"},
    });

    // The Host header first (a page elsewhere reaching 127.0.0.1 through a name of its own), then
    // the token; the page's first request, with the token in its query, gets the cookie and is
    // sent on without the token in its address.
    s.set_pre_routing_handler([&access](const httplib::Request& req, httplib::Response& res) {
        // Returning Handled ends the request here, so no route below runs for a refused one.
        if (!access.hostAllowed(req.get_header_value("Host"))) {
            answerError(res, 403,
                        "The request's Host header, '" + req.get_header_value("Host") +
                            "', is not this server's address.");
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::string query = req.get_param_value("token");
        if (!access.tokenGiven(query, req.get_header_value("Cookie"),
                               req.get_header_value("Authorization"))) {
            answerError(res, 403,
                        "This server needs its token: open the address that haru serve printed "
                        "(http://HOST:PORT/?token=...), or send it as 'Authorization: Bearer "
                        "TOKEN'.");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Only the page itself is redirected. An API request with the token in its query goes on
        // to its route, so scripts need not keep a cookie or follow a redirect.
        if (!query.empty() && req.method == "GET" &&
            (req.path == "/" || req.path == "/index.html")) {
            res.set_header("Set-Cookie", access.cookie());
            // 303 makes the browser fetch "/" with a new GET, this time carrying the cookie. The
            // query is then empty, so the redirect does not repeat.
            res.set_redirect("/", 303);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        // httplib calls this for handlers' own error answers too; a body already there is the more
        // exact message and is kept.
        if (!res.body.empty()) return;
        switch (res.status) {
        case 404:
            answerError(res, 404, "There is nothing at " + req.path + ".");
            break;
        case 413:
            answerError(res, 413,
                        "The request's body is larger than " + std::to_string(kMaxBodyBytes) +
                            " bytes.");
            break;
        default:
            answerError(res, res.status,
                        std::string("The request cannot be answered: ") + "status " +
                            std::to_string(res.status) + ".");
        }
    });

    // The page's files, by name only.
    s.Get(R"(/([A-Za-z0-9_.-]*))", [&c](const httplib::Request& req, httplib::Response& res) {
        // The pattern admits no further slash, so /api/... does not match it, and the name is only
        // a key into the files held in c.web: no path on disk is built from the request.
        const std::string name = req.path == "/" ? "/index.html" : req.path;
        const auto file = c.web.find(name);
        if (file == c.web.end())
            return answerError(res, 404, "There is nothing at " + req.path + ".");
        res.set_content(file->second.bytes, file->second.contentType.c_str());
    });

    // Tells the page what it needs before asking for pictures: the deployment's extent, the
    // library's limits and how far the LTSA averages have come.
    s.Get("/api/status", guarded([&c](const httplib::Request&, httplib::Response& res) {
              const haru::Deployment& d = *c.deployment;
              Json ltsa = {{"average", c.ltsa.average},
                           {"channel", c.ltsa.channel},
                           {"unit", c.calibration.psdUnit()}};
              // Without a background fill these fields are absent, not zero. Each counter is
              // loaded by itself, so an answer given during the fill may mix neighbouring moments.
              if (c.ltsaFill) {
                  ltsa["members"] = c.ltsaFill->members.load();
                  ltsa["done"] = c.ltsaFill->done.load();
                  ltsa["computed"] = c.ltsaFill->computed.load();
                  ltsa["failed"] = c.ltsaFill->failed.load();
                  ltsa["finished"] = c.ltsaFill->finished.load();
              }
              // Runs may differ in channels, so the largest count is given; a deployment without
              // runs gives 0. The sample rate below is that of the first run only.
              unsigned channels = 0;
              for (const haru::Run& run : d.runs())
                  channels = std::max(channels, run.channels);
              const Json status = {
                  {"name", c.name},
                  {"start_time", d.startTime()},
                  {"end_time", d.endTime()},
                  {"files", d.members().size()},
                  {"unreadable", d.unreadable().size()},
                  {"channels", channels},
                  {"sample_rate", d.runs().empty() ? 0.0 : d.runs().front().sampleRate},
                  {"ltsa", ltsa},
                  {"selections_file", c.selections->path()},
                  {"limits",
                   {{"min_pixels", haru::kMinPlotSize},
                    {"max_width", haru::kMaxPlotWidth},
                    {"max_height", haru::kMaxPlotHeight},
                    {"spectrogram_samples", haru::kMaxWindowTileSamples},
                    {"audio_samples", haru::kMaxWindowAudioSamples},
                    {"min_speed", haru::kMinAudioSpeed},
                    {"max_speed", haru::kMaxAudioSpeed},
                    {"body_bytes", kMaxBodyBytes}}},
              };
              res.set_content(jsonText(status), "application/json");
          }));

    s.Get("/api/timeline", guarded([&c](const httplib::Request&, httplib::Response& res) {
              std::string body = "[";
              // The records are already JSON texts, so they are joined as they are. A body longer
              // than "[" means one came before and a comma is due: none gives "[]", two give
              // "[a,b]".
              for (const std::string& record : haru::timelineRecords(*c.deployment))
                  body += (body.size() > 1 ? "," : "") + record;
              res.set_content(body + "]", "application/json");
          }));

    s.Get("/api/ltsa", guarded([&c](const httplib::Request& req, httplib::Response& res) {
              WindowQuery window;
              haru::LtsaPictureSettings settings;
              // The server's averages and calibration go in before the query is read. The query
              // may replace the channel, but has no parameter for the average or the calibration.
              settings.averages = c.ltsa;
              settings.calibration = c.calibration;
              std::string error;
              if (!parseLtsaQuery(req.params, &window, &settings, &error))
                  return answerError(res, 400, error);
              haru::LevelTile tile;
              haru::LtsaSummary summary;
              // A failure here is answered with 400 like a bad parameter, since the ranges of the
              // settings are checked by this call and not by the parser.
              if (!haru::drawDeploymentLtsaTile(*c.deployment, settings, c.ltsaStore, &tile, &error,
                                                &summary))
                  return answerError(res, 400, error);
              // Tells the page how much of the tile is still pending, so that it can ask again.
              res.set_header("X-Haru-Pending", std::to_string(summary.pending));
              // The frequencies come from the summary of what was drawn, so the page has its axis
              // even when the query named no fmin or fmax.
              res.set_header("X-Haru-Fmin", numberHeader(summary.axes.frequency.low));
              res.set_header("X-Haru-Fmax", numberHeader(summary.axes.frequency.high));
              answerTile(res, tile);
          }));

    s.Get("/api/spectrogram", guarded([&c](const httplib::Request& req, httplib::Response& res) {
              SpectrogramQuery q;
              std::string error;
              if (!parseSpectrogramQuery(req.params, &q, &error))
                  return answerError(res, 400, error);
              haru::LevelTile tile;
              haru::SpectrogramTileSummary summary;
              if (!haru::windowSpectrogramTile(*c.deployment, q.window.from, q.window.to, q.channel,
                                               q.settings, &tile, &error, &summary))
                  return answerError(res, 400, error);
              // Without a transform size in the summary these headers are left out, so a client
              // must not count on them.
              if (summary.fft > 0) {
                  res.set_header("X-Haru-Fft", std::to_string(summary.fft));
                  res.set_header("X-Haru-Fmin", numberHeader(summary.fmin));
                  res.set_header("X-Haru-Fmax", numberHeader(summary.fmax));
              }
              answerTile(res, tile);
          }));

    s.Get("/api/audio", guarded([&c](const httplib::Request& req, httplib::Response& res) {
              AudioQuery q;
              std::string error, wav;
              if (!parseAudioQuery(req.params, &q, &error)) return answerError(res, 400, error);
              // The whole WAV is built in memory before it is sent, so an error can still be
              // answered as JSON with its own status.
              if (!haru::windowWav(*c.deployment, q.window.from, q.window.to, q.channel, q.speed,
                                   &wav, &error))
                  return answerError(res, 400, error);
              res.set_content(wav, "audio/wav");
          }));

    s.Get("/api/selections", guarded([&c](const httplib::Request&, httplib::Response& res) {
              std::vector<haru::Selection> all;
              std::string error;
              // The request has nothing in it to be wrong, so a failure to read the selections is
              // the server's: 500, not 400.
              if (!c.selections->list(&all, &error)) return answerError(res, 500, error);
              Json array = Json::array();
              for (const haru::Selection& s : all)
                  array.push_back(selectionJson(s));
              res.set_content(jsonText(array), "application/json");
          }));

    s.Post("/api/selections", guarded([&c](const httplib::Request& req, httplib::Response& res) {
               // add takes a list, so the single selection travels in a vector of one and is
               // answered from there.
               std::vector<haru::Selection> one(1);
               std::string error;
               if (!parseSelectionBody(req.body, &one[0], &error))
                   return answerError(res, 400, error);
               // The body has been checked by now, so what fails here is answered as the server's
               // failure.
               if (!c.selections->add(one, &error)) return answerError(res, 500, error);
               res.status = 201;
               res.set_content(jsonText(selectionJson(one[0])), "application/json");
           }));

    s.Put(R"(/api/selections/(\d{1,18}))",
          guarded([&c](const httplib::Request& req, httplib::Response& res) {
              haru::Selection s;
              std::string error;
              // Passed on to update, so that a body without `extra` is told apart from one that
              // empties it.
              bool hasExtra = false;
              if (!parseSelectionBody(req.body, &s, &error, &hasExtra))
                  return answerError(res, 400, error);
              // The number in the address decides which selection changes; an id in the body was
              // ignored by the parser. The pattern allows at most 18 digits, which fit in 64 bits,
              // so stoll cannot overflow.
              s.id = std::stoll(req.matches[1]);
              bool found = false;
              if (!c.selections->update(s, hasExtra, &found, &error))
                  return answerError(res, 500, error);
              // The call can succeed without finding the id, so `found` is looked at only after
              // the error: 500 for a failed store, 404 for an unknown selection.
              if (!found)
                  return answerError(res, 404,
                                     "There is no selection " + std::to_string(s.id) + ".");
              res.set_content(jsonText(selectionJson(s)), "application/json");
          }));

    s.Delete(R"(/api/selections/(\d{1,18}))",
             guarded([&c](const httplib::Request& req, httplib::Response& res) {
                 const int64_t id = std::stoll(req.matches[1]);
                 bool found = false;
                 std::string error;
                 if (!c.selections->remove(id, &found, &error)) return answerError(res, 500, error);
                 if (!found)
                     return answerError(res, 404,
                                        "There is no selection " + std::to_string(id) + ".");
                 // 204 means done with nothing to send, so no body is set. Deleting the same id
                 // again reaches the 404 above.
                 res.status = 204;
             }));

    s.Get("/api/selections.txt", guarded([&c](const httplib::Request&, httplib::Response& res) {
              std::vector<haru::Selection> all;
              std::string error;
              if (!c.selections->list(&all, &error)) return answerError(res, 500, error);
              // Makes the browser save the table under this name instead of showing it.
              res.set_header("Content-Disposition", "attachment; filename=\"selections.txt\"");
              // The table is made from the current selections at each request, with the deployment
              // at hand because ravenTableOf needs it.
              res.set_content(haru::ravenTableText(haru::ravenTableOf(all, *c.deployment)),
                              "text/plain; charset=utf-8");
          }));
}

} // namespace haru_server
