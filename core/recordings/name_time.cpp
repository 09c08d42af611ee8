// Name-time patterns: parsed into tokens, matched against names by backtracking (each failed
// place remembered, so that no name takes more than tokens x length x length steps), read into a
// UTC time.
#include "recordings/name_time.h"

#include "recordings/time_text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

namespace haru {

namespace {

using Token = NameTimePattern::Token;

// The letters parse accepts after %. Those other than f and z are read as fixed-width numbers, so
// a new letter also needs its width in digitsOf and its use in timeOfFields.
constexpr const char* kFields = "YymdjHMSfz";
constexpr const char* kFieldList = "%Y %y %m %d %j %H %M %S %f %z, %% or *";
// Names longer than this are no file names; a pattern of more tokens than this, no name pattern.
constexpr size_t kLongestName = 4096;
// Matcher::match recurses once per token, so this also bounds its depth.
constexpr size_t kMostTokens = 64;

int digitsOf(char field) {
    switch (field) {
    case 'Y':
        return 4;
    case 'j':
        return 3;
    default:
        return 2;
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The lengths a field may take at `at`, longest first.
std::vector<size_t> fieldLengths(char field, const std::string& name, size_t at) {
    std::vector<size_t> lengths;
    // `at` must not exceed the name's length, or this unsigned difference wraps; match keeps to
    // that.
    const size_t left = name.size() - at;
    if (field == 'f') {
        size_t n = 0;
        while (n < left && isDigit(name[at + n]))
            ++n;
        // Three digits offer 3, 2 and 1, so that digits following the fraction in the pattern can
        // still be matched.
        for (; n > 0; --n)
            lengths.push_back(n);
        return lengths;
    }
    if (field == 'z') {
        if (left >= 1 && (name[at] == 'Z' || name[at] == 'z')) lengths.push_back(1);
        if (left >= 3 && (name[at] == '+' || name[at] == '-') && isDigit(name[at + 1]) &&
            isDigit(name[at + 2])) {
            // "+05:30" offers 6 and then 3, "+0530" offers 5 and then 3: the minutes are taken
            // where they fit, and the bare hours remain for patterns that need the rest.
            if (left >= 6 && name[at + 3] == ':' && isDigit(name[at + 4]) && isDigit(name[at + 5]))
                lengths.push_back(6);
            if (left >= 5 && isDigit(name[at + 3]) && isDigit(name[at + 4])) lengths.push_back(5);
            lengths.push_back(3);
        }
        return lengths;
    }
    const auto n = static_cast<size_t>(digitsOf(field));
    if (left >= n && std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at),
                                 name.begin() + static_cast<std::ptrdiff_t>(at + n), isDigit))
        lengths.push_back(n);
    return lengths;
}

class Matcher {
  public:
    Matcher(const std::vector<Token>& tokens, const std::string& name)
        : tokens_(tokens), name_(name) {}

    // Whether the tokens from `token` on match the name from `at` exactly to its end. Each token
    // tries its possible lengths and leaves the rest to a recursive call, so the first complete
    // match ends the search.
    bool match(size_t token, size_t at) {
        if (token == tokens_.size()) return at == name_.size();
        // Whether the rest matches depends on the token and place alone, not on the way there, so
        // a failure holds for every later path that arrives here.
        if (failed_.count({token, at})) return false;
        const Token& t = tokens_[token];
        bool ok = false;
        switch (t.kind) {
        case Token::Kind::Literal:
            // The length test must precede std::equal, which would otherwise read beyond the
            // name's end.
            ok = at + t.literal.size() <= name_.size() &&
                 std::equal(t.literal.begin(), t.literal.end(),
                            name_.begin() + static_cast<std::ptrdiff_t>(at),
                            [](char a, char b) { return folded(a) == folded(b); }) &&
                 match(token + 1, at + t.literal.size());
            break;
        case Token::Kind::Any:
            // Shortest first, including nothing at all, also at the name's end. For "*%Y" on
            // "x12021", the star takes "x", but "1202" leaves a digit over; it then takes "x1",
            // and "2021" fits.
            for (size_t end = at; !ok && end <= name_.size(); ++end)
                ok = match(token + 1, end);
            break;
        case Token::Kind::Field:
            for (const size_t n : fieldLengths(t.field, name_, at)) {
                // Stored before the rest is tried and not undone on failure. A later attempt
                // overwrites it, and since a pattern has each field once, a successful match
                // leaves the values of its own path.
                fields_[t.field] = name_.substr(at, n);
                if ((ok = match(token + 1, at + n))) break;
            }
            break;
        }
        if (!ok) failed_.insert({token, at});
        return ok;
    }

    const std::map<char, std::string>& fields() const { return fields_; }

  private:
    // References, so the pattern's tokens and the name must outlive the matcher.
    const std::vector<Token>& tokens_;
    const std::string& name_;
    std::map<char, std::string> fields_;
    std::set<std::pair<size_t, size_t>> failed_;
};

// std::stoi cannot throw here: the fields asked for hold two to four digits, as fieldLengths
// checked. A field absent from the pattern gives `otherwise`.
int number(const std::map<char, std::string>& fields, char field, int otherwise = 0) {
    const auto it = fields.find(field);
    return it == fields.end() ? otherwise : std::stoi(it->second);
}

// Seconds east of UTC of a zone field, or nothing when it is no zone.
std::optional<int> zoneOffset(const std::string& zone) {
    // A name without a zone is read as UTC.
    if (zone.empty() || zone == "Z" || zone == "z") return 0;
    const int hours = std::stoi(zone.substr(1, 2));
    // The last two characters are the minutes both with and without a colon. "-0330" gives 3 *
    // 3600 + 30 * 60 = 12600, returned as -12600.
    const int minutes = zone.size() > 3 ? std::stoi(zone.substr(zone.size() - 2)) : 0;
    if (hours > 23 || minutes > 59) return std::nullopt;
    const int offset = hours * 3600 + minutes * 60;
    return zone[0] == '-' ? -offset : offset;
}

// The time the matched fields make, or nothing for fields out of their ranges.
std::optional<double> timeOfFields(const std::map<char, std::string>& f) {
    int year = f.count('Y') ? number(f, 'Y') : number(f, 'y');
    // Two-digit years run from 1969 to 2068: 69 becomes 1969 and 68 becomes 2068.
    if (!f.count('Y')) year += year >= 69 ? 1900 : 2000;
    using namespace std::chrono;
    sys_days day;
    if (f.count('j')) {
        const int ordinal = number(f, 'j');
        const int days = std::chrono::year{year}.is_leap() ? 366 : 365;
        if (ordinal < 1 || ordinal > days) return std::nullopt;
        // Day 60 is 59 days after 1 January: 1 March in 2021, 29 February in 2020.
        day = sys_days{std::chrono::year{year} / January / 1} + std::chrono::days{ordinal - 1};
    } else {
        const year_month_day ymd{std::chrono::year{year},
                                 std::chrono::month{static_cast<unsigned>(number(f, 'm'))},
                                 std::chrono::day{static_cast<unsigned>(number(f, 'd'))}};
        // Checked before the conversion, since sys_days would carry 30 February over into March.
        if (!ymd.ok()) return std::nullopt;
        day = sys_days{ymd};
    }
    const int hour = number(f, 'H'), minute = number(f, 'M'), second = number(f, 'S');
    // A leap second, written as 60, is refused too.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const std::optional<int> offset = zoneOffset(f.count('z') ? f.at('z') : std::string());
    if (!offset) return std::nullopt;
    // The digits are decimals whatever their number: "5" is 0.5 and "05" is 0.05.
    const double fraction = f.count('f') ? std::stod("0." + f.at('f')) : 0.0;
    // The offset is subtracted because the fields are local time: 12:00 at +05:30 is 43200 - 19800
    // = 23400, or 06:30 UTC. The day count is widened first, as seconds after early 2038 overflow
    // 32 bits.
    const auto whole = static_cast<int64_t>(day.time_since_epoch().count()) * 86400 + hour * 3600 +
                       minute * 60 + second - *offset;
    const double time = static_cast<double>(whole) + fraction;
    if (!withinTimeRange(time)) return std::nullopt;
    return time;
}

} // namespace

// Splits the pattern into tokens in one pass, then checks the set of fields as a whole, so that
// timeOfFields can rely on a year and one complete way of giving the day. Hour, minute and second
// may be missing and then count as 0.
std::optional<NameTimePattern> NameTimePattern::parse(const std::string& pattern,
                                                      std::string* error) {
    NameTimePattern p;
    p.text_ = pattern;
    std::set<char> seen;
    const auto fail = [&](const std::string& why) {
        *error = "'" + pattern + "' is no name-time pattern: " + why;
        return std::nullopt;
    };
    const auto addLiteral = [&p](char c) {
        // Neighbouring characters join one literal token, so plain text counts once towards the
        // token limit, however long it is.
        if (p.tokens_.empty() || p.tokens_.back().kind != Token::Kind::Literal)
            p.tokens_.push_back({Token::Kind::Literal, 0, {}});
        p.tokens_.back().literal.push_back(c);
    };
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '*') {
            // A run of stars matches what one star does, so it becomes one token.
            if (p.tokens_.empty() || p.tokens_.back().kind != Token::Kind::Any)
                p.tokens_.push_back({Token::Kind::Any, 0, {}});
            continue;
        }
        if (c != '%') {
            addLiteral(c);
            continue;
        }
        if (++i == pattern.size()) return fail("it ends in a lone %; write %% for a percent sign");
        const char f = pattern[i];
        if (f == '%') {
            addLiteral('%');
            continue;
        }
        if (std::string(kFields).find(f) == std::string::npos)
            return fail(std::string("'%") + f + "' is not a field; use " + kFieldList);
        // Matched values are kept by letter, so a repeated field would overwrite itself. %Y and %y
        // exclude each other because both give the year.
        if (!seen.insert(f).second || (f == 'y' && seen.count('Y')) ||
            (f == 'Y' && seen.count('y')))
            return fail(std::string("it gives '%") + f + "' twice");
        p.tokens_.push_back({Token::Kind::Field, f, {}});
    }
    if (p.tokens_.size() > kMostTokens) return fail("it is too long for a file name's pattern");
    if (!seen.count('Y') && !seen.count('y')) return fail("it has no year: give %Y or %y");
    if (seen.count('j') && (seen.count('m') || seen.count('d')))
        return fail("%j gives the day of the year: leave out %m and %d");
    if (!seen.count('j') && !(seen.count('m') && seen.count('d')))
        return fail("it has no day: give %m and %d, or %j");
    if (seen.count('f') && !seen.count('S')) return fail("%f gives the decimals of %S: give %S");
    return p;
}

std::optional<double> NameTimePattern::timeOf(const std::string& path) const {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > kLongestName) return std::nullopt;
    std::vector<std::string> candidates = {name};
    // The name is also tried without its extension, so a pattern may end at the seconds and still
    // fit "20210620T123456.wav". A dot in first place starts a hidden file's name, not an
    // extension.
    if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0)
        candidates.push_back(name.substr(0, dot));
    for (const std::string& candidate : candidates) {
        Matcher matcher(tokens_, candidate);
        // The first form that matches decides, even when its fields make no valid time; the other
        // form is not tried then.
        if (matcher.match(0, 0)) return timeOfFields(matcher.fields());
    }
    return std::nullopt;
}

// The second pattern has no closing star: with one, it would also match "20210620T123456+0200",
// read it as UTC and conflict with the zoned pattern in readNameTime.
const std::vector<std::string>& nameTimeConventions() {
    static const std::vector<std::string> conventions = {
        "*%Y%m%dT%H%M%S%z*",   // dep7_20210620T123456Z.flac: ISO 8601's basic form, zoned
        "*%Y%m%dT%H%M%S",      // 20210620T123456.wav
        "*%Y%m%d_%H%M%S*",     // 20210620_123456.WAV (AudioMoth, Song Meters' PREFIX_...)
        "*%Y%m%d-%H%M%S*",     // 20210620-123456.wav
        "*%Y-%m-%d_%H-%M-%S*", // 2021-06-20_12-34-56.wav
        "*.%y%m%d%H%M%S",      // 5353.210620123456.wav (SoundTrap: serial.YYMMDDHHMMSS)
    };
    return conventions;
}

// Tries every pattern instead of stopping at the first that fits, so an ambiguous name yields a
// conflict and no time, whatever the patterns' order.
NameTimeReading readNameTime(const std::vector<NameTimePattern>& patterns,
                             const std::string& path) {
    NameTimeReading reading;
    for (const NameTimePattern& p : patterns) {
        const std::optional<double> time = p.timeOf(path);
        if (!time) continue;
        if (!reading.time) {
            reading.time = time;
            reading.pattern = p.text();
            continue;
        }
        // Patterns that agree are no conflict. Doubles near present-day times lie about 2.4e-7 s
        // apart, so the tolerance absorbs rounding.
        if (std::fabs(*time - *reading.time) < 1e-6) continue;
        reading.conflict = "its name reads as " + formatUtc(*reading.time) + " by " +
                           reading.pattern + " and as " + formatUtc(*time) + " by " + p.text() +
                           "; give the pattern that fits";
        // Cleared only after the text above has used it.
        reading.time.reset();
        return reading;
    }
    return reading;
}

} // namespace haru
