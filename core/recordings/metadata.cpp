/*
 * Writes a recording's start time and position as one line of text and reads them back. Both
 * directions share the item words and the separator, so a change to one of these constants changes
 * what is written and what is recognised together.
 */
#include "recordings/metadata.h"

#include "recordings/time_text.h"

#include <sstream>
#include <string_view>

namespace haru {

namespace {

constexpr std::string_view kStartItem = "start ";
constexpr std::string_view kPositionItem = "position ";
constexpr char kItemSeparator = ';';

std::string_view trimmed(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r\n");
    // Blank input has no first character to count from. Otherwise " start x " has first 1 and last
    // 7, giving 7 characters.
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

std::string metadataText(const Metadata& metadata) {
    std::string text;
    if (metadata.startTime) text += std::string(kStartItem) + formatIsoUtc(*metadata.startTime);
    if (metadata.position) {
        if (!text.empty()) text += std::string(1, kItemSeparator) + " ";
        text += std::string(kPositionItem) + metadata.position->text();
    }
    return text;
}

Metadata parseMetadataText(const std::string& text) {
    Metadata metadata;
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, kItemSeparator);) {
        const std::string_view it = trimmed(item);
        // Trimming has taken the trailing space off a bare "start", so an item without a value
        // fails this prefix test and is ignored. Once a start time is set, later start items are
        // passed over.
        if (it.starts_with(kStartItem) && !metadata.startTime)
            metadata.startTime = parseTime(std::string(it.substr(kStartItem.size())));
        else if (it.starts_with(kPositionItem) && !metadata.position)
            metadata.position =
                readPositionTag(std::string(it.substr(kPositionItem.size())).c_str());
    }
    return metadata;
}

} // namespace haru
