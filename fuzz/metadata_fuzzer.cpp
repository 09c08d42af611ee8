// The readers of start times and positions in other formats' metadata, on arbitrary fields: a
// flag byte (bit 0: the file has a bext chunk), a 16-bit sample rate, the chunk's fields up to its
// coding history, then the comment, the date string and Vorbis comments (NAME=value),
// NUL-separated. What they read is carried
// through the tool's own texts unchanged, and position tags read as the module reads them.
#include "harness.h"
#include "recordings/bext_time.h"
#include "recordings/metadata.h"
#include "recordings/position_tag.h"
#include "recordings/sndfile_metadata.h"
#include "recordings/time_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool sameHundredth(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b) return !a && !b;
    const haru::Hundredths x = haru::splitHundredths(*a), y = haru::splitHundredths(*b);
    return x.seconds == y.seconds && x.hundredths == y.hundredths;
}

// core's reading of a tag against the module's own.
void checkTag(const std::string& text) {
    const auto ours = haru::readPositionTag(text.c_str());
    int number = 0, latitude = 0, longitude = 0;
    const bool module = parsePositionTag(text.c_str(), &number, &latitude, &longitude);
    FUZZ_CHECK(ours.has_value() == module, "tag '%s': %d against the module's %d", text.c_str(),
               int(ours.has_value()), int(module));
    if (ours) {
        FUZZ_CHECK(ours->number == number && ours->latitude == latitude &&
                       ours->longitude == longitude,
                   "tag '%s' read differently", text.c_str());
        FUZZ_CHECK(haru::readPositionTag(ours->text().c_str()) == ours, "tag %s does not read back",
                   ours->text().c_str());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kFields = offsetof(SF_BROADCAST_INFO, coding_history);
    if (size < 3) return 0;
    const bool hasBext = data[0] & 1;
    const int rate = data[1] | data[2] << 8;
    data += 3, size -= 3;
    SF_BROADCAST_INFO bext{};
    const size_t bextBytes = std::min(size, kFields);
    std::memcpy(&bext, data, bextBytes);
    data += bextBytes, size -= bextBytes;
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < size; ++i)
        if (data[i] == 0)
            texts.emplace_back();
        else
            texts.back().push_back(static_cast<char>(data[i]));
    texts.resize(std::max<size_t>(texts.size(), 2));
    const std::string& comment = texts[0];
    const std::string& date = texts[1];
    haru::MetadataFields fields;
    fields.bext = hasBext ? &bext : nullptr;
    fields.comment = comment.c_str();
    fields.date = date.c_str();
    for (size_t i = 2; i < texts.size(); ++i) {
        const size_t equals = texts[i].find('=');
        if (equals != std::string::npos)
            fields.vorbis.emplace_back(texts[i].substr(0, equals), texts[i].substr(equals + 1));
    }

    const haru::Metadata m = haru::metadataFromFields(fields, rate);
    if (m.startTime)
        FUZZ_CHECK(haru::withinTimeRange(*m.startTime), "start time %.17g", *m.startTime);
    // What was read goes out in the metadata text and the bext chunk and comes back the same.
    const std::string text = haru::metadataText(m);
    const haru::Metadata back = haru::parseMetadataText(text);
    FUZZ_CHECK(sameHundredth(back.startTime, m.startTime) && back.position == m.position,
               "'%s' does not read back", text.c_str());
    if (m.startTime) {
        const SF_BROADCAST_INFO written = haru::bextFor(*m.startTime, rate, text);
        FUZZ_CHECK(sameHundredth(haru::bextStartTime(written, rate), m.startTime),
                   "the bext chunk of %s at %d Hz does not read back", text.c_str(), rate);
    }
    checkTag(comment);
    checkTag(haru::bextDescription(bext));
    return 0;
}
