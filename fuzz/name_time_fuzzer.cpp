// Name-time patterns and the names they read, on arbitrary text: a pattern, a NUL, then a name.
// A pattern is refused with a text or read; a name read by it gives a time within the range the
// tool's texts hold, the same each time; the conventions of --name-time auto read any name
// without a fault.
#include "harness.h"
#include "recordings/name_time.h"
#include "recordings/time_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string pattern = input.substr(0, nul);
    const std::string name = nul == std::string::npos ? "" : input.substr(nul + 1);
    std::string error;
    const auto parsed = haru::NameTimePattern::parse(pattern, &error);
    FUZZ_CHECK(parsed.has_value() == error.empty(), "pattern '%s': refused without a text",
               pattern.c_str());
    if (parsed) {
        const std::optional<double> time = parsed->timeOf(name);
        if (time) FUZZ_CHECK(haru::withinTimeRange(*time), "time %.17g", *time);
        FUZZ_CHECK(parsed->timeOf(name) == time, "'%s' read twice differently", name.c_str());
    }
    static const std::vector<haru::NameTimePattern> conventions = [] {
        std::vector<haru::NameTimePattern> all;
        for (const std::string& text : haru::nameTimeConventions()) {
            std::string ignored;
            all.push_back(*haru::NameTimePattern::parse(text, &ignored));
        }
        return all;
    }();
    const haru::NameTimeReading reading = haru::readNameTime(conventions, name);
    FUZZ_CHECK(!(reading.time && !reading.conflict.empty()), "a time and a conflict for '%s'",
               name.c_str());
    return 0;
}
