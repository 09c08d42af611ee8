// Tokens from getrandom, compared without early exits; Host headers compared as the server's
// addresses with its port; cookies split as browsers send them.
#include "access.h"

#include "base/system_text.h"

#include <cerrno>
#include <sys/random.h>

namespace haru_server {

// getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
// from `got` until all 32 are drawn. *token is touched only after that, so a failure leaves it as
// it was.
bool makeToken(std::string* token, std::string* error) {
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = haru::systemText("Cannot draw a token from the system's random source");
            return false;
        }
        got += size_t(n);
    }
    static const char* const digits = "0123456789abcdef";
    token->clear();
    for (const unsigned char b : bytes) {
        // High half first: the byte 0x3c becomes "3c".
        token->push_back(digits[b >> 4]);
        token->push_back(digits[b & 15]);
    }
    return true;
}

bool sameToken(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // Differences are gathered over the whole text instead of returning at the first, so the time
    // does not tell how many leading characters were right.
    unsigned char differ = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

Access::Access(std::string token, std::vector<std::string> hosts, int port)
    : token_(std::move(token)), port_(port) {
    for (const std::string& host : hosts) {
        // A colon marks an IPv6 address, which a Host header carries in brackets: "::1" with port
        // 8917 becomes "[::1]:8917".
        const bool ipv6 = host.find(':') != std::string::npos;
        allowed_.push_back((ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port));
    }
}

std::string Access::cookieName() const {
    return "haru_token_" + std::to_string(port_);
}

std::string Access::cookie() const {
    return cookieName() + "=" + token_ + "; HttpOnly; SameSite=Strict; Path=/";
}

// Letter case is ignored but the port is required: with port 8917, "LocalHost:8917" passes and
// "localhost" alone does not.
bool Access::hostAllowed(const std::string& host) const {
    for (const std::string& a : allowed_)
        if (a.size() == host.size()) {
            bool same = true;
            for (size_t i = 0; i < a.size() && same; ++i)
                same = std::tolower(static_cast<unsigned char>(a[i])) ==
                       std::tolower(static_cast<unsigned char>(host[i]));
            if (same) return true;
        }
    return false;
}

bool Access::tokenGiven(const std::string& queryToken, const std::string& cookieHeader,
                        const std::string& authorizationHeader) const {
    // Each source is tried even when an earlier one matched, and one right token is enough.
    bool given = !queryToken.empty() && sameToken(queryToken, token_);
    const std::string bearer = "Bearer ";
    if (authorizationHeader.compare(0, bearer.size(), bearer) == 0)
        given |= sameToken(authorizationHeader.substr(bearer.size()), token_);
    // "a=1; haru_token_8917=...; b=2"
    const std::string name = cookieName() + "=";
    // In "a=1; haru_token_8917=x" the first part ends at 3, the next starts at 4, and the skipped
    // space puts `first` at 5.
    for (size_t at = 0; at < cookieHeader.size();) {
        size_t end = cookieHeader.find(';', at);
        if (end == std::string::npos) end = cookieHeader.size();
        size_t first = at;
        while (first < end && cookieHeader[first] == ' ')
            ++first;
        // The name holds no semicolon, so a match ends at or before `end` and the length below
        // cannot wrap around.
        if (cookieHeader.compare(first, name.size(), name) == 0)
            given |= sameToken(cookieHeader.substr(first + name.size(), end - first - name.size()),
                               token_);
        at = end + 1;
    }
    return given;
}

} // namespace haru_server
