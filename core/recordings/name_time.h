// Start times in file names, as recorders that write no metadata give them
// ("20210620_123456.WAV", "5353.210620123456.wav", "dep7_20210620T123456Z.flac").
//
// A pattern is literal text with strftime-style fields:
//
//   %Y  year, 4 digits        %y  year, 2 digits (69-99: 1969-1999, 00-68: 2000-2068)
//   %m  month, 2 digits       %d  day of the month, 2 digits
//   %j  day of the year, 3 digits (001-366), instead of %m and %d
//   %H  hour, 2 digits        %M  minute, 2 digits        %S  second, 2 digits
//   %f  decimals of the second, 1 or more digits
//   %z  the zone: Z, or an offset +HH, +HHMM or +HH:MM (- for west)
//   %%  a percent sign        *   any run of characters, the empty one too
//
// Letters of the literal text match in either case, as names on the cards of recorders come in
// upper case. A pattern needs a year and a day (%m with %d, or %j); hour, minute and second are 0
// when it has none of them. Times are UTC unless the pattern holds %z. A pattern matches the
// file's name (its last component) whole, or the name without its extension.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace haru {

class NameTimePattern {
  public:
    // The pattern, or nothing with the reason in *error ("'x%q' is no name-time pattern: '%q' is
    // not a field; use ...").
    static std::optional<NameTimePattern> parse(const std::string& pattern, std::string* error);

    // The time the name gives (seconds since 1970 UTC), or nothing when it does not match or its
    // fields make no time (month 13, 31 April, hour 24).
    std::optional<double> timeOf(const std::string& path) const;

    const std::string& text() const { return text_; }

    struct Token {
        enum class Kind { Literal, Field, Any } kind = Kind::Literal;
        char field = 0;      // the field's letter
        std::string literal; // the literal text
    };

  private:
    std::string text_;
    std::vector<Token> tokens_;
};

// The conventions `--name-time auto` tries, in this order, documented in docs/deployments.md.
const std::vector<std::string>& nameTimeConventions();

// How a set of patterns reads a name: the time and the pattern that gave it, nothing when none
// matches, or a refusal naming both readings when two patterns read it differently.
struct NameTimeReading {
    std::optional<double> time;
    std::string pattern;  // the pattern that matched
    std::string conflict; // "... reads it as ..., ... as ..." when two disagree
};
NameTimeReading readNameTime(const std::vector<NameTimePattern>& patterns, const std::string& path);

} // namespace haru
