// Parsing channel lists.
#include "channel_list.h"

#include <charconv>
#include <sstream>

namespace haru_tool {

namespace {

// Turns a typed list into zero-based channel numbers, or nothing if any part is malformed. Items
// are split at commas, and number accepts whole decimal texts from 1 to kMaxChannel, so "3x" and
// "0" fail.
std::optional<unsigned> number(const std::string& text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > kMaxChannel)
        return std::nullopt;
    return value;
}
} // namespace

std::optional<std::vector<unsigned>> parseChannelList(const std::string& text) {
    std::vector<unsigned> channels;
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        const size_t dash = item.find('-');
        const auto first = number(item.substr(0, dash));
        const auto last = dash == std::string::npos ? first : number(item.substr(dash + 1));
        if (!first || !last || *last < *first) return std::nullopt;
        // "1,3-5" gives 0, 2, 3, 4.
        for (unsigned c = *first; c <= *last; ++c)
            channels.push_back(c - 1);
    }
    // getline yields no item after a final comma, so "1," is caught here. The empty test must come
    // first, as back() needs a non-empty text.
    if (channels.empty() || text.back() == ',') return std::nullopt;
    return channels;
}

} // namespace haru_tool
