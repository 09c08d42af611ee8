// Recognition on arbitrary texts. The input is a flag byte, an extension up to the first newline
// and a header of at most 256 bytes, each handed over NUL-terminated in a buffer of its own size
// as the host hands them over.
#include "harness.h"
#include "layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kMaxExtension = 16;

std::vector<char> text(const uint8_t* data, size_t size) {
    std::vector<char> t(data, data + size);
    t.push_back('\0');
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    ++data, --size;
    const auto* newline = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
    const size_t extLength = newline ? static_cast<size_t>(newline - data) : 0;
    const std::vector<char> ext = text(data, std::min(extLength, kMaxExtension));
    const size_t headerStart = newline ? extLength + 1 : 0;
    const std::vector<char> header =
        text(data + headerStart, std::min(size - headerStart, haru::kHeaderSize));

    const char* extension = flags & 1 ? nullptr : ext.data();
    const char* head = flags & 2 ? nullptr : header.data();
    const int verdict = haruIdentify(extension, head);
    FUZZ_CHECK(verdict == 0 || verdict == 1, "identify gave %d", verdict);

    int tagNumber = 0, latitude = 0, longitude = 0;
    const bool isTag = parsePositionTag(header.data(), &tagNumber, &latitude, &longitude);
    if (isTag) {
        // Two digits of tag and latitude, three of longitude, each possibly signed.
        FUZZ_CHECK(tagNumber >= -9 && tagNumber <= 99, "tag %d", tagNumber);
        FUZZ_CHECK(latitude >= -99 && latitude <= 99, "latitude %d", latitude);
        FUZZ_CHECK(longitude >= -999 && longitude <= 999, "longitude %d", longitude);
    }
    // The header alone decides exactly when it is a tag or carries the magic.
    const bool headerMatches = isTag || hasBirMagic(header.data());
    FUZZ_CHECK(haruIdentify(nullptr, header.data()) == (headerMatches ? 1 : 0), "header verdict");
    if (extension && head) FUZZ_CHECK(verdict <= (headerMatches ? 1 : 0), "both must agree");
    return 0;
}
