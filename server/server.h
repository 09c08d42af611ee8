// haru serve's HTTP face over the library: the page's files, and the API (docs/serve.md) that
// answers with the same calls the command line makes. Every request is checked first for its Host
// header and its token (access.h); parameters are read by query.h. The server keeps no state but
// the selections' file: tiles and audio are made afresh for each request from the deployment, the
// LTSA store and the recordings, on the HTTP library's pool of threads.
#pragma once

#include "access.h"
#include "deployment/deployment.h"
#include "selections/selection_store.h"
#include "views/deployment_ltsa.h"
#include "web_files.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace haru_server {

// The largest body a request may carry: a selection is a few hundred bytes.
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;
// The port served unless another is given.
inline constexpr int kDefaultPort = 8917;

// What the requests are answered from; it all outlives the server.
struct ServeContext {
    const haru::Deployment* deployment = nullptr;
    std::string name;                     // the deployment's name, for titles and file names
    haru::LtsaStore* ltsaStore = nullptr; // null: each LTSA tile computes its averages
    haru::LtsaSettings ltsa;              // of the averages drawn
    haru::Calibration calibration;        // of the LTSA's levels
    const haru::LtsaFillStatus* ltsaFill = nullptr; // how far the store is being filled
    haru::SelectionStore* selections = nullptr;
    std::map<std::string, WebFile> web;
};

class Server {
  public:
    explicit Server(ServeContext context);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds `host` (an address) at `port` (0: a free one), with a fresh token. False with a text
    // a person can act on.
    bool bind(const std::string& host, int port, std::string* error);
    int port() const { return port_; }
    const std::string& token() const { return access_->token(); }
    // http://HOST:PORT/?token=TOKEN (127.0.0.1 for a server bound to every address).
    std::string address() const;

    // Serves until stop() is called (from any thread).
    bool run();
    void stop();

  private:
    void route();
    ServeContext context_;
    std::unique_ptr<httplib::Server> http_;
    std::optional<Access> access_;
    std::string host_;
    int port_ = 0;
};

} // namespace haru_server
