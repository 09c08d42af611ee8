// Time texts from command lines and files: whatever reads as a time lies in the years 0000 to 9999
// and reads back, written in the tool's own forms, as the same hundredth, and to the nanosecond
// as the same nanosecond; whatever does not is
// refused with the forms that are read. Starts of stretches are finite numbers.
#include "harness.h"
#include "recordings/time_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

bool sameHundredth(double a, double b) {
    const haru::Hundredths x = haru::splitHundredths(a), y = haru::splitHundredths(b);
    return x.seconds == y.seconds && x.hundredths == y.hundredths;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The time to the nanosecond lies within half a hundredth of the time to the hundredth, and
    // reads back through its own text.
    const auto precise = haru::parsePreciseTime(text);
    const auto hundredth = haru::parseTime(text);
    FUZZ_CHECK(precise.has_value() == hundredth.has_value(), "read one way only");
    if (precise) {
        FUZZ_CHECK(precise->nanoseconds >= 0 && precise->nanoseconds < 1'000'000'000,
                   "%d nanoseconds", precise->nanoseconds);
        const long double apart =
            static_cast<long double>(precise->seconds) + precise->nanoseconds * 1e-9L - *hundredth;
        // The time to the hundredth is a double: off by its rounding, which grows with the
        // distance from 1970.
        const long double slack = 1e-6L + std::fabs(*hundredth) * 1e-15L;
        FUZZ_CHECK(std::fabs(apart) <= 0.005L + slack, "%.12Lg s between the two readings", apart);
        char written[48];
        std::snprintf(written, sizeof written, "%lld.%09d",
                      static_cast<long long>(precise->seconds), precise->nanoseconds);
        const auto back = precise->seconds >= 0 ? haru::parsePreciseTime(written) : precise;
        FUZZ_CHECK(back && *back == *precise, "%s reads back otherwise", written);
    }
    if (const auto t = hundredth) {
        FUZZ_CHECK(haru::withinTimeRange(*t), "read as %.17g, outside the years 0000 to 9999", *t);
        for (const std::string& written : {haru::formatIsoUtc(*t), haru::formatEpoch(*t)}) {
            const auto back = haru::parseTime(written);
            FUZZ_CHECK(back && sameHundredth(*back, *t), "%.17g written as %s reads back as %.17g",
                       *t, written.c_str(), back.value_or(NAN));
        }
    } else {
        const std::string error = haru::timeTextError(text);
        FUZZ_CHECK(error.find(haru::kTimeForms) != std::string::npos, "refusal %s", error.c_str());
    }
    if (const auto start = haru::parseStretchStart(text)) {
        FUZZ_CHECK(std::isfinite(start->seconds), "stretch start %.17g", start->seconds);
        if (start->kind == haru::StretchStart::Kind::Time)
            FUZZ_CHECK(haru::parseTime(text) == start->seconds, "a time that parseTime reads too");
    }
    return 0;
}
