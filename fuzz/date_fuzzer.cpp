// The header's date text. Input beginning with an even byte is a text of its own, read by the
// module and by the scanf patterns the date text is defined by ("%d %d:%d:%d:%d:%2d",
// "%dY%d:%d:%d:%d:%2d", "%d %d:%d:%d:%d:%2s" and "**"): where no number in it is long enough to
// overflow an int, both must agree, the module also refusing fields beyond their size. Input
// beginning with an odd byte gives six fields from the whole range of 64-bit integers, laid out
// in one of the three shapes with blanks, signs and leading zeros: the module must take exactly
// those fields when each fits its size, and give the calendar's start time exactly when a header
// can carry it, through the whole open of a BIR file.
#include "date_text.h"
#include "harness.h"
#include "layout.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kFieldBytes = 8;
constexpr int kOverflowDigits = 10; // the fewest digits that can overflow an int

bool fits(const haru::DateFields& d) {
    return std::abs(d.year) <= haru::kMaxYearField && std::abs(d.day) <= haru::kMaxDayField &&
           std::abs(d.hour) <= haru::kMaxClockField && std::abs(d.minute) <= haru::kMaxClockField &&
           std::abs(d.second) <= haru::kMaxClockField;
}

// The patterns as scanf runs them, for texts in which no number overflows.
bool scanfDate(const char* text, haru::DateFields* d) {
    d->hundredths = 0;
    if (std::sscanf(text, "%d %d:%d:%d:%d:%2d", &d->year, &d->day, &d->hour, &d->minute, &d->second,
                    &d->hundredths) == 6)
        return true;
    *d = {};
    if (std::sscanf(text, "%dY%d:%d:%d:%d:%2d", &d->year, &d->day, &d->hour, &d->minute, &d->second,
                    &d->hundredths) == 6)
        return true;
    *d = {};
    char stars[3] = {};
    return std::sscanf(text, "%d %d:%d:%d:%d:%2s", &d->year, &d->day, &d->hour, &d->minute,
                       &d->second, stars) == 6 &&
           std::strcmp(stars, "**") == 0;
}

bool mayOverflow(const char* text) {
    int run = 0;
    for (const char* c = text; *c; ++c) {
        run = *c >= '0' && *c <= '9' ? run + 1 : 0;
        if (run >= kOverflowDigits) return true;
    }
    return false;
}

void checkText(const uint8_t* data, size_t size) {
    char text[haru::kMaxDateLength + 1] = {};
    std::memcpy(text, data, std::min(size, haru::kMaxDateLength));
    haru::DateFields got, expected;
    const bool parsed = haru::parseDateText(text, &got);
    if (parsed) FUZZ_CHECK(fits(got), "a field beyond its size taken from '%s'", text);
    if (mayOverflow(text)) return;
    const bool reference = scanfDate(text, &expected) && fits(expected);
    FUZZ_CHECK(parsed == reference, "'%s': module %d, patterns %d", text, parsed, reference);
    FUZZ_CHECK(!parsed || got == expected, "'%s': other fields than the patterns'", text);
}

// Days from 1970-01-01 to the first of January of `year`, on the proleptic Gregorian calendar
// (years counted from March, so that January belongs to the year before).
int64_t daysToYear(int64_t year) {
    const int64_t y = year - 1;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t januaryFirst = 306; // days from March 1st
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + januaryFirst - 719468;
}

int64_t readField(const uint8_t* bytes) {
    uint64_t v = 0;
    for (size_t i = 0; i < kFieldBytes; ++i)
        v = v << 8 | bytes[i];
    return static_cast<int64_t>(v);
}

// A field as text: blanks, a sign for some, leading zeros for some.
std::string fieldText(int64_t value, uint8_t style, bool blanksAllowed) {
    std::string text;
    if (blanksAllowed) text.append(style & 3, " \t"[style >> 7 & 1]);
    if (value >= 0 && (style & 4)) text += '+';
    if (value < 0) text += '-';
    text.append(style >> 3 & 3, '0');
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
    text += std::to_string(magnitude);
    return text;
}

// Opens a BIR file of one frame with the date text through the host; null with *error.
SOUNDFILE* openBir(const std::string& date, std::string* error) {
    uint8_t header[haru::kHeaderSize + 2] = {'B', 'I', 'R', 0};
    std::memcpy(header + haru::kBirDateOffset, date.data(),
                std::min(date.size(), haru::kBirDateLength));
    header[haru::kBirFieldsOffset + 1] = 1;   // one channel
    header[haru::kBirFieldsOffset + 3] = 100; // at 100 Hz
    header[haru::kBirFieldsOffset + 5] = 2;   // of 16-bit samples
    const int fd = ::memfd_create("d.dat", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0 && ::write(fd, header, sizeof header) == sizeof header, "memory file");
    ::lseek(fd, 0, SEEK_SET);
    return sfOpenDescriptor(fd, "d.dat", error);
}

void checkFields(const uint8_t* data, size_t size) {
    if (size < 2 + 6 * kFieldBytes + 6) return;
    const int shape = data[1] % 3;
    const uint8_t* fieldBytes = data + 2;
    const uint8_t* styles = fieldBytes + 6 * kFieldBytes;
    int64_t v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = readField(fieldBytes + i * kFieldBytes);
    // Small values are as likely as large ones: a style bit folds a field into ±2 of its size.
    const int64_t sizes[5] = {haru::kMaxYearField, haru::kMaxDayField, haru::kMaxClockField,
                              haru::kMaxClockField, haru::kMaxClockField};
    for (int i = 0; i < 5; ++i)
        if (styles[i] & 0x20) v[i] = v[i] % (sizes[i] + 3);
    v[5] = shape == 2 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(v[5]) % 100);

    std::string text = fieldText(v[0], styles[0], true);
    // The blank after the year may be left out where the day's text begins with a blank or a
    // sign ("99-045" is day -45).
    const std::string day = fieldText(v[1], styles[1], true);
    const bool bare =
        (styles[5] & 1) && (day[0] == ' ' || day[0] == '\t' || day[0] == '+' || day[0] == '-');
    text += shape == 1 ? "Y" : bare ? "" : " ";
    text += day;
    for (int i = 2; i < 5; ++i)
        text += ":" + fieldText(v[i], styles[i], true);
    char hundredths[4];
    std::snprintf(hundredths, sizeof hundredths, "%02d", static_cast<int>(v[5]));
    text += shape == 2 ? ":**" : std::string(":") + hundredths;
    if (text.size() > haru::kBirDateLength) return; // the date area holds no more

    bool sizesFit = true;
    for (int i = 0; i < 5; ++i)
        sizesFit = sizesFit && v[i] >= -sizes[i] && v[i] <= sizes[i];
    haru::DateFields d;
    const bool parsed = haru::parseDateText(text.c_str(), &d);
    FUZZ_CHECK(parsed == sizesFit, "'%s': parsed %d", text.c_str(), parsed);
    if (!parsed) return;
    FUZZ_CHECK(d.year == v[0] && d.day == v[1] && d.hour == v[2] && d.minute == v[3] &&
                   d.second == v[4] && d.hundredths == v[5],
               "'%s': other fields", text.c_str());

    const int64_t year = 1900 + (v[0] < haru::kCenturyPivotYear ? v[0] + 100 : v[0]);
    const int64_t expected = (daysToYear(year) + v[1] - 1) * 86400 + v[2] * 3600 + v[3] * 60 + v[4];
    const bool carried = expected >= INT32_MIN && expected <= INT32_MAX;
    int32_t seconds = 0;
    FUZZ_CHECK(haru::dateSeconds(d, &seconds) == carried, "'%s': the time %lld", text.c_str(),
               static_cast<long long>(expected));
    FUZZ_CHECK(!carried || seconds == expected, "'%s': %d s for %lld", text.c_str(), seconds,
               static_cast<long long>(expected));

    std::string error;
    SOUNDFILE* sf = openBir(text, &error);
    FUZZ_CHECK((sf != nullptr) == carried, "'%s': opened %s", text.c_str(),
               sf ? "fine" : error.c_str());
    if (sf) {
        const double start = static_cast<double>(expected + v[5] * 0.01L);
        FUZZ_CHECK(sf->startTime == start, "'%s': start %.17g", text.c_str(), sf->startTime);
        sfDiscard(sf);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::haru();
    if (size == 0) return 0;
    if (data[0] % 2 == 0)
        checkText(data + 1, size - 1);
    else
        checkFields(data, size);
    return 0;
}
