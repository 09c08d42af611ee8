// Position tags, the metadata text and the bext chunk: what goes in comes back out, and what other
// programs write is read where it makes a start time.
#include "recordings/bext_time.h"
#include "recordings/metadata.h"
#include "recordings/position_tag.h"
#include "recordings/sndfile_metadata.h"
#include "recordings/time_text.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Feeds tables of texts and chunk fields to the metadata readers and compares the start time and
// position they give, then sends written forms back through the readers. The tests go from the
// single position tag, through the text that holds tag and time, to the bext chunk and the choice
// between several sources. fill and bextOf build the chunks as fixed-size fields. Times are
// compared as exact doubles, so a reader must arrive at the same double as this constant, not
// merely near it.
constexpr double kStartTime = 1045226096.78; // 2003-02-14 12:34:56.78 UTC

TEST(PositionTag, ReadsAsHaruIIHeadersDoAndWritesItsUsualForm) {
    struct Case {
        const char* text;
        bool valid;
        // The defaults let refused rows stop after valid; their tag and usual text are not looked
        // at.
        haru::PositionTag tag = {};
        const char* usual = "";
    };
    // The digits split as two, two and three, and S or W makes its number negative: H0145N125W
    // reads as 1, 45, -125. Letters may be in either case, and text after the last letter is
    // ignored, but nothing may stand before the H.
    const Case cases[] = {
        {"H0145N125W", true, {1, 45, -125}, "H0145N125W"},
        {"h0145s125e", true, {1, -45, 125}, "H0145S125E"},
        {"H9900N000E and more", true, {99, 0, 0}, "H9900N000E"},
        {"H0145N080W\x01\x02", true, {1, 45, -80}, "H0145N080W"},
        {"H 1 5N 80W", true, {1, 5, -80}, "H0105N080W"}, // numbers after blanks, as scanf reads
        {"H0145X125W", false},
        {"H0145N125Q", false},
        {"X0145N125W", false},
        {" H0145N125W", false},
        {"H0145N12", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const auto tag = haru::readPositionTag(c.text);
        ASSERT_EQ(tag.has_value(), c.valid) << c.text;
        // A refused text has no tag to dereference, so its row ends here.
        if (!tag) continue;
        EXPECT_EQ(*tag, c.tag) << c.text;
        // The usual form has capitals and zero-filled numbers and drops any trailing text, so it
        // can differ from what was read.
        EXPECT_EQ(tag->text(), c.usual);
        EXPECT_EQ(haru::readPositionTag(tag->text().c_str()), tag) << "the usual form reads back";
    }
}

TEST(MetadataText, CarriesTheStartTimeAndThePositionThroughItsText) {
    const haru::PositionTag tag{1, 45, -125};
    struct Case {
        haru::Metadata metadata;
        const char* text;
    };
    // Rows are used in both directions, so the text must be exactly what is written: start before
    // position, joined by a semicolon and a blank, and nothing at all for empty metadata.
    const Case cases[] = {
        {{kStartTime, tag}, "start 2003-02-14T12:34:56.78Z; position H0145N125W"},
        {{kStartTime, std::nullopt}, "start 2003-02-14T12:34:56.78Z"},
        {{std::nullopt, tag}, "position H0145N125W"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(haru::metadataText(c.metadata), c.text);
        const haru::Metadata back = haru::parseMetadataText(c.text);
        EXPECT_EQ(back.startTime, c.metadata.startTime) << c.text;
        EXPECT_EQ(back.position, c.metadata.position) << c.text;
    }
    // Other items and text are passed over; a damaged item gives nothing.
    const haru::Metadata mixed =
        haru::parseMetadataText("recorded by unit 7;  start 2003-02-14 12:34:56.78 ;position x");
    // The time reads with a blank in place of the T, without the Z and with blanks around the
    // item, and the unreadable position after it does not spoil it.
    EXPECT_EQ(mixed.startTime, kStartTime);
    EXPECT_FALSE(mixed.position);
    // The word start inside a sentence does not make an item.
    EXPECT_TRUE(haru::parseMetadataText("a comment that says start soon").empty());
}

// Copies text into a fixed field, with no NUL where the text fills it.
template <size_t N> void fill(char (&field)[N], const char* text) {
    // No terminator is added, so a shorter text relies on the field being zero already. A
    // ten-character date fills its ten-character field completely, and a reader must stop at the
    // field's size.
    std::memcpy(field, text, std::min(N, std::strlen(text)));
}

// A bext chunk as another program fills it: date, time and time reference, no description.
SF_BROADCAST_INFO bextOf(const char* date, const char* time, uint64_t reference,
                         const char* description = "") {
    // The braces zero the whole struct, which fill needs for texts shorter than their field.
    SF_BROADCAST_INFO info{};
    fill(info.origination_date, date);
    fill(info.origination_time, time);
    fill(info.description, description);
    // The 64-bit sample count is stored as two 32-bit halves; the cast keeps the low half and the
    // shift brings down the high one.
    info.time_reference_low = static_cast<uint32_t>(reference);
    info.time_reference_high = static_cast<uint32_t>(reference >> 32);
    return info;
}

// At 11025 Hz the time of day is 499396999.5 samples and at 1 Hz it is 45296.78, so the sample
// count alone cannot give back the hundredths; the description has to supply them.
TEST(BextTime, FieldsGiveTheStartTimeAndTheDescriptionItsHundredths) {
    // Written here: the hundredths survive at a rate where they are no whole number of samples.
    for (const int rate : {8000, 11025, 44100, 1})
        EXPECT_EQ(haru::bextStartTime(
                      haru::bextFor(kStartTime, rate, "start 2003-02-14T12:34:56.78Z"), rate),
                  kStartTime)
            << rate;
    struct Case {
        const char* name;
        SF_BROADCAST_INFO info;
        int rate;
        std::optional<double> expected;
    };
    // 45296 seconds are 12:34:56, and 6240 samples at 8000 Hz are the 0.78 after it. That row's
    // time field says midnight, so a reference above 0 must win over it; with a reference of 0 the
    // time field counts.
    const Case cases[] = {
        {"time reference", bextOf("2003-02-14", "00:00:00", 45296ull * 8000 + 6240, ""), 8000,
         kStartTime},
        {"time of day alone", bextOf("2003-02-14", "12:34:56", 0), 8000, 1045226096.0},
        {"colons in the date, dashes in the time", bextOf("2003:02:14", "12-34-56", 0), 8000,
         1045226096.0},
        {"a description that disagrees is not used",
         bextOf("2003-02-14", "12:34:56", 0, "start 2004-01-01T00:00:00.00Z"), 8000, 1045226096.0},
        {"no date", bextOf("", "12:34:56", 0), 8000, std::nullopt},
        {"no such day", bextOf("2003-02-30", "12:34:56", 0), 8000, std::nullopt},
        {"no such hour", bextOf("2003-02-14", "25:00:00", 0), 8000, std::nullopt},
        {"a reference past the year 9999", bextOf("9999-12-31", "", ~0ull), 1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(haru::bextStartTime(c.info, c.rate), c.expected) << c.name;
}

TEST(SndfileMetadata, TheChunkComesFirstThenTheCommentThenADateWithATimeOfDay) {
    // The table keeps a pointer to this chunk, so it must outlive the cases.
    const SF_BROADCAST_INFO bext = bextOf("2003-02-14", "12:34:56", 0);
    struct Case {
        const char* name;
        const SF_BROADCAST_INFO* bext;
        const char* comment;
        const char* date;
        std::optional<double> startTime;
        bool position;
    };
    // Sources are weighed item by item: in the first row the chunk gives the time while the
    // position still comes from the comment. A null pointer stands for a field that is absent.
    const Case cases[] = {
        {"chunk over comment", &bext, "start 2003-01-01T00:00:00Z; position H0145N125W", nullptr,
         1045226096.0, true},
        {"comment over date", nullptr, "start 2003-02-14T12:34:56.78Z", "2000-01-01T00:00:00Z",
         kStartTime, false},
        {"date with a time of day", nullptr, nullptr, "2003-02-14T12:34:56.78Z", kStartTime, false},
        {"a date alone is no start time", nullptr, "", "2003-02-14", std::nullopt, false},
        {"a year is no start time", nullptr, "field notes", "2003", std::nullopt, false},
        {"nothing", nullptr, nullptr, nullptr, std::nullopt, false},
    };
    for (const Case& c : cases) {
        haru::MetadataFields fields;
        fields.bext = c.bext;
        fields.comment = c.comment;
        fields.date = c.date;
        const haru::Metadata m = haru::metadataFromFields(fields, 8000);
        EXPECT_EQ(m.startTime, c.startTime) << c.name;
        EXPECT_EQ(m.position.has_value(), c.position) << c.name;
    }
}

TEST(SndfileMetadata, VorbisCommentsGiveTheTimeFromSamplesOrDates) {
    // 12:34:56.78 is 362374240 samples after midnight at 8000 Hz and 499396999.5 at 11025 Hz.
    struct Case {
        const char* name;
        haru::VorbisComments comments;
        std::optional<double> startTime;
        // Last in the struct, so that rows at 8000 Hz can leave it out.
        int rate = 8000;
    };
    // A time reference counts samples from midnight of the date's day. 8000 samples at 8000 Hz
    // give 1045180800 + 1, whatever a disagreeing comment says. At 11025 Hz, 499397000 samples are
    // about 45296.780045 s, close enough to the comment's .78 for the exact comment to be taken.
    // 2173741926 samples at 48000 Hz are 45286.290125 s, and those extra decimals must survive.
    // Keys count in either case.
    const Case cases[] = {
        {"ffmpeg's time reference on the date's day",
         {{"date", "2003-02-14"}, {"time_reference", "362374240"}},
         kStartTime},
        {"haru's: the comment's exact time where the samples agree",
         {{"DATE", "2003-02-14T12:34:56.78Z"},
          {"COMMENT", "start 2003-02-14T12:34:56.78Z"},
          {"TIME_REFERENCE", "499397000"}},
         kStartTime,
         11025},
        {"sub-hundredths kept",
         {{"creation_time", "2003-02-14T00:00:00Z"}, {"time_reference", "2173741926"}},
         static_cast<double>(1045180800.0L + 2173741926.0L / 48000),
         48000},
        {"a disagreeing comment yields to the samples",
         {{"DATE", "2003-02-14"},
          {"TIME_REFERENCE", "8000"},
          {"COMMENT", "start 2003-02-14T12:00:00Z"}},
         1045180801.0},
        {"an origination date carries the reference",
         {{"ORIGINATION_DATE", "2003-02-14"}, {"TIME_REFERENCE", "8000"}},
         1045180801.0},
        {"a description is a comment",
         {{"DESCRIPTION", "start 2003-02-14T12:34:56.78Z"}},
         kStartTime},
        {"creation_time with a time of day",
         {{"creation_time", "2003-02-14T12:34:56.78Z"}},
         kStartTime},
        {"a time of day alone counts on the date's day",
         {{"date", "2003-02-14"}, {"creation_time", "12:34:56"}},
         1045226096.0},
        {"a date alone is no start time", {{"date", "2003-02-14"}}, std::nullopt},
        {"a reference without a day is no start time", {{"time_reference", "8000"}}, std::nullopt},
        {"a reference that is no number",
         {{"date", "2003-02-14"}, {"time_reference", "-5"}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        haru::MetadataFields fields;
        // Only the Vorbis comments are set here, so the time cannot come from a chunk or a plain
        // comment field.
        fields.vorbis = c.comments;
        EXPECT_EQ(haru::metadataFromFields(fields, c.rate).startTime, c.startTime) << c.name;
    }
}

} // namespace
