#include "recordings/sndfile_formats.h"

#include "kavtone/kavtone.h"

#include <sndfile.h>
#include <strings.h>

namespace haru {

namespace {

// Extensions libsndfile does not list for its formats, with the format people mean by them.
struct ExtensionAlias {
    const char* extension;
    int format;
};
constexpr ExtensionAlias kAliases[] = {
    {"aif", SF_FORMAT_AIFF}, // libsndfile lists "aiff"
    {"ogg", SF_FORMAT_OGG},  // libsndfile lists "oga"
};

} // namespace

std::optional<int> sndfileMajorFormatFor(const std::string& name) {
    const std::string ext = sfExtension(name);
    if (ext.empty()) return std::nullopt;
    for (const ExtensionAlias& alias : kAliases)
        if (strcasecmp(alias.extension, ext.c_str()) == 0) return alias.format;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0) continue;
        if (info.extension && strcasecmp(info.extension, ext.c_str()) == 0) return info.format;
    }
    return std::nullopt;
}

bool namedLikeRecording(const std::string& name) {
    return sfFindTypeForName(name) != nullptr || sndfileMajorFormatFor(name).has_value();
}

} // namespace haru
