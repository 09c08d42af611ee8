// Recognition by extension and leading bytes, and the position tag parser.
#include "haru.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct IdentifyCase {
    const char* extension; // null: not known to the host
    std::optional<std::string> header;
    int expected;
};

const std::string kBir("BIR\0xyz", 7);
const std::string kBirLower("bir\0", 4);
const std::string kTag = "H0145N125W99 045:12:34:56:78";

TEST(Recognition, IdentifyAnswersByExtensionAndHeader) {
    const IdentifyCase cases[] = {
        {"dat", kBir, 1},
        {"dat", kBirLower, 1},
        {"dat", std::string("BIRD"), 0}, // the NUL after the magic is part of the test
        {"dat", std::string("BIR"), 1},  // the text's own NUL ends it
        {"DAT", kBir, 0},                // the comparison is case-sensitive
        {"DAT", std::nullopt, 0},
        {"123", std::nullopt, 1},
        {"001", kTag, 1},
        {"7z", kBir, 1},  // an extension that begins with a number
        {"-12", kBir, 1}, // scanned as a signed number
        {"txt", kTag, 0},
        {"txt", std::nullopt, 0},
        {"", kBir, 0}, // an empty extension matches nothing
        {nullptr, kTag, 1},
        {nullptr, kBir, 1},
        {nullptr, std::string("RIFF"), 0},
        {nullptr, std::nullopt, 0},
        {"dat", std::string("h0145s125e"), 1},
        {"dat", std::string("H0145X125W"), 0},
        {"dat", std::string(""), 0},
    };
    for (const IdentifyCase& c : cases) {
        const char* header = c.header ? c.header->c_str() : nullptr;
        EXPECT_EQ(haruIdentify(c.extension, header), c.expected)
            << "extension " << (c.extension ? c.extension : "(null)") << ", header "
            << (c.header ? *c.header : "(null)");
    }
}

struct TagCase {
    const char* text;
    bool ok;
    int tagNumber, latitude, longitude;
};

TEST(Recognition, PositionTagParsesBothCasesAndRejectsBadLetters) {
    const TagCase cases[] = {
        {"H0145N125W", true, 1, 45, -125}, {"h0145s125e", true, 1, -45, 125},
        {"H9900n000E", true, 99, 0, 0},    {"H0145N080W", true, 1, 45, -80},
        {"h12-5N-12W", true, 12, -5, 12}, // signed numbers, as scanning allows
        {"H0145X125W", false, 0, 0, 0},    {"H0145N125X", false, 0, 0, 0},
        {"H0145N12", false, 0, 0, 0}, // too short for five conversions
        {"X0145N125W", false, 0, 0, 0},    {"", false, 0, 0, 0},
    };
    for (const TagCase& c : cases) {
        int tag = -1, lat = -1, lon = -1;
        ASSERT_EQ(parsePositionTag(c.text, &tag, &lat, &lon), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(tag, c.tagNumber) << c.text;
        EXPECT_EQ(lat, c.latitude) << c.text;
        EXPECT_EQ(lon, c.longitude) << c.text;
    }
}

} // namespace
