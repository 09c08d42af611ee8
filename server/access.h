// Who may use the server: requests whose Host header names the address served (so that a page
// elsewhere cannot reach it by pointing a name of its own at 127.0.0.1) and that carry the token,
// in the query once (the page's first request, answered with a cookie), in that cookie, or in an
// "Authorization: Bearer" header. The token comes from the system's random source; comparisons
// take the same time whatever they find.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace haru_server {

// A new token: 32 random bytes as 64 hexadecimal digits. False with the reason in *error when the
// system's random source fails.
bool makeToken(std::string* token, std::string* error);

// Whether the texts are the same, in a time that depends only on their lengths.
bool sameToken(const std::string& a, const std::string& b);

class Access {
  public:
    // `hosts`: the addresses served, without the port ("127.0.0.1", "localhost", ...).
    Access(std::string token, std::vector<std::string> hosts, int port);

    const std::string& token() const { return token_; }
    // The cookie that carries the token, named after the port so that servers on other ports of
    // the same address keep theirs: "haru_token_8917".
    std::string cookieName() const;
    // The Set-Cookie value given with the page: HttpOnly, SameSite=Strict, Path=/.
    std::string cookie() const;

    // Whether the Host header names a served address and the port.
    bool hostAllowed(const std::string& host) const;
    // Whether the request carries the token: as the query's `token`, the cookie or a bearer
    // header (the Cookie and Authorization headers as given, empty when absent).
    bool tokenGiven(const std::string& queryToken, const std::string& cookieHeader,
                    const std::string& authorizationHeader) const;

  private:
    std::string token_;
    std::vector<std::string> allowed_; // "HOST:PORT"
    int port_;
};

} // namespace haru_server
