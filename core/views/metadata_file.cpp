// yaml-cpp reads the text; each key is checked here against what it may hold.
#include "views/metadata_file.h"

#include "base/digest.h"
#include "base/fail_with.h"
#include "base/number_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <yaml-cpp/yaml.h>

namespace haru {

namespace {

// Parses YAML metadata into a DeploymentMetadata, refusing unknown keys and unfit values, and
// words the result for people. readMetadataFile passes a file's bytes to parseMetadata, which
// walks the top-level keys with one Reader and lends it to readPosition and readCalibration for
// the nested maps. A failed check writes the error and returns false, and its callers return at
// once, so the first fault is the one told. The key lists both decide what is accepted and supply
// the names shown in messages.
constexpr std::array<const char*, 3> kOtherKeys = {"position", "depth", "calibration"};
constexpr std::array<const char*, 2> kPositionKeys = {"latitude", "longitude"};
constexpr std::array<const char*, 5> kCalibrationKeys = {"sensitivity", "full_scale", "gain",
                                                         "end_to_end", "sensitivity_table"};
constexpr double kMaxLatitude = 90, kMaxLongitude = 180;

template <std::size_t N> std::string listed(const std::array<const char*, N>& keys) {
    std::string text;
    for (const char* key : keys)
        text += (text.empty() ? "" : ", ") + std::string(key);
    return text;
}

// Reads one YAML document's keys; the first fault is kept with the line it is on.
class Reader {
  public:
    Reader(std::string name, std::string* error) : name_(std::move(name)), error_(error) {}

    // The result is false in every case, so a check can write its message and leave in one
    // statement.
    bool fail(const YAML::Node& node, const std::string& text) {
        const YAML::Mark mark = node.Mark();
        *error_ = name_ + ": " +
                  (mark.is_null() ? "" : "line " + std::to_string(mark.line + 1) + ": ") + text;
        return false;
    }

    // Every key of a map is one of `known`; `what` names the map in messages.
    template <std::size_t N>
    bool keys(const YAML::Node& map, const std::array<const char*, N>& known,
              const std::string& what, const std::string& also = "") {
        // Tested first, since the loop below and the callers' lookups by key need a map.
        if (!map.IsMap()) return fail(map, what + " is not a map of keys and values.");
        for (const auto& item : map) {
            const std::string key = item.first.Scalar();
            const bool isKnown =
                std::any_of(known.begin(), known.end(), [&](const char* k) { return key == k; });
            // A non-empty `also` lets in the keys of kOtherKeys; its text is only shown in the
            // message. So 'depth' is accepted at the top level but refused inside 'position'.
            if (!isKnown && (also.empty() || !isAlso(key)))
                return fail(item.first, "Unknown key '" + key + "' in " + what + "; the keys are " +
                                            listed(known) + (also.empty() ? "" : ", " + also) +
                                            ".");
        }
        return true;
    }

    bool text(const YAML::Node& node, const std::string& key, std::string* out) {
        // A number such as 2024 is a scalar too and is kept as written. A list, a map or a key
        // with nothing after it is refused.
        if (!node.IsScalar()) return fail(node, "'" + key + "' is not a text.");
        *out = node.Scalar();
        return true;
    }

    bool number(const YAML::Node& node, const std::string& key, double low, double high,
                std::optional<double>* out) {
        // YAML can spell infinity and not-a-number, hence the test for finite values. A NaN would
        // otherwise pass the range check below, as its comparisons are all false.
        double value = 0;
        if (!node.IsScalar() || !YAML::convert<double>::decode(node, value) ||
            !std::isfinite(value))
            return fail(node, "'" + key + "' is not a number.");
        // Both ends belong to the range: a latitude of 90 passes and 90.5 is refused.
        if (value < low || value > high)
            return fail(node, "'" + key + "' is " + numberText(value) + ", outside " +
                                  numberText(low) + " to " + numberText(high) + ".");
        *out = value;
        return true;
    }

  private:
    static bool isAlso(const std::string& key) {
        return std::any_of(kOtherKeys.begin(), kOtherKeys.end(),
                           [&](const char* k) { return key == k; });
    }

    std::string name_;
    // Borrowed from the caller; it must point to a string that outlives the Reader.
    std::string* error_;
};

bool readPosition(Reader& r, const YAML::Node& node, DeploymentMetadata& m) {
    if (!r.keys(node, kPositionKeys, "'position'")) return false;
    std::optional<double> latitude, longitude;
    // keys() refuses strangers but not absences, so a position with only a latitude is caught
    // here.
    for (const char* key : kPositionKeys)
        if (!node[key]) return r.fail(node, "'position' needs both latitude and longitude.");
    if (!r.number(node["latitude"], "latitude", -kMaxLatitude, kMaxLatitude, &latitude) ||
        !r.number(node["longitude"], "longitude", -kMaxLongitude, kMaxLongitude, &longitude))
        return false;
    // Both values are set once number() has succeeded, and m.position is left unset on any failure
    // before this.
    m.position = GeoPosition{*latitude, *longitude};
    return true;
}

bool readCalibration(Reader& r, const YAML::Node& node, const std::string& directory,
                     DeploymentMetadata& m) {
    if (!r.keys(node, kCalibrationKeys, "'calibration'")) return false;
    // Refers into m, so values land there as they are read; after a failure parseMetadata returns
    // null and m is dropped.
    CalibrationSettings& c = m.calibration;
    const double inf = std::numeric_limits<double>::infinity();
    // An absent key gives an undefined node, which skips the check and leaves the setting unset.
    // The keys below work the same way.
    if (const YAML::Node n = node["sensitivity"];
        n && !r.number(n, "sensitivity", kMinSensitivityDb, kMaxSensitivityDb, &c.sensitivityDb))
        return false;
    if (const YAML::Node n = node["gain"];
        n && !r.number(n, "gain", kMinGainDb, kMaxGainDb, &c.gainDb))
        return false;
    if (const YAML::Node n = node["end_to_end"];
        n && !r.number(n, "end_to_end", kMinEndToEndDb, kMaxEndToEndDb, &c.endToEndDb))
        return false;
    if (const YAML::Node n = node["full_scale"]; n) {
        if (!r.number(n, "full_scale", 0, inf, &c.fullScaleVolts)) return false;
        // The range of number() includes its low end, so 0 gets through it and is refused here; a
        // negative value has already failed.
        if (*c.fullScaleVolts <= 0) return r.fail(n, "'full_scale' must be above 0 volts.");
    }
    if (const YAML::Node n = node["sensitivity_table"]; n) {
        std::string table;
        if (!r.text(n, "sensitivity_table", &table)) return false;
        if (table.empty()) return r.fail(n, "'sensitivity_table' names no file.");
        const std::filesystem::path p(table);
        // With the directory /data, cal/h.csv becomes /data/cal/h.csv. An absolute path, or any
        // path when the directory is empty, stays as written.
        c.sensitivityTable = p.is_absolute() || directory.empty()
                                 ? table
                                 : (std::filesystem::path(directory) / p).string();
    }
    // What contradicts itself within the file; what needs more (a gain without a sensitivity)
    // may be completed by the command line's options.
    if (c.endToEndDb &&
        (c.sensitivityDb || !c.sensitivityTable.empty() || c.fullScaleVolts || c.gainDb))
        return r.fail(node, "An end-to-end level stands for full scale, gain and sensitivity "
                            "together; give it alone.");
    // An empty name is refused above, so here an empty sensitivityTable means that none was given.
    if (c.sensitivityDb && !c.sensitivityTable.empty())
        return r.fail(node, "Give a sensitivity or a sensitivity_table, not both.");
    return true;
}

} // namespace

const std::string& DeploymentMetadata::text(std::string_view key) const {
    // Static so that a reference can be returned for a missing key. A reference to a text that was
    // found lasts only as long as its entry in texts.
    static const std::string none;
    const auto it = texts.find(key);
    return it == texts.end() ? none : it->second;
}

std::string DeploymentMetadata::titleOr(const std::string& fallback) const {
    const std::string& title = text("title");
    // A title given as an empty text counts as missing and yields the fallback too.
    return title.empty() ? fallback : title;
}

std::string DeploymentMetadata::identity() const {
    // Taken over the bytes, not the parsed values, so even an edited YAML comment changes it,
    // while moving the file does not.
    return empty() ? "" : "fnv1a64 " + digestText(content);
}

std::optional<DeploymentMetadata> parseMetadata(std::string_view text, const std::string& name,
                                                const std::string& directory, std::string* error) {
    DeploymentMetadata m;
    // empty() looks only at the path, so metadata parsed under a name is not empty even when it
    // gives no keys.
    m.path = name;
    m.content = std::string(text);
    Reader r(name, error);
    YAML::Node root;
    try {
        root = YAML::Load(m.content);
    } catch (const YAML::Exception& e) {
        *error = name + ": " +
                 (e.mark.is_null() ? "" : "line " + std::to_string(e.mark.line + 1) + ": ") +
                 "Not YAML: " + e.msg + ".";
        return std::nullopt;
    }
    // An empty text, or one with only comments, loads as null. That is no error: the result has
    // its path and content and no values.
    if (root.IsNull()) return m;
    try {
        // Comes before the lookups below, which rely on the root being a map.
        if (!r.keys(root, kMetadataTextKeys, "the metadata", listed(kOtherKeys)))
            return std::nullopt;
        // m.texts[key] is evaluated only when the file has the key, so texts gets no entries for
        // absent ones.
        for (const char* key : kMetadataTextKeys)
            if (const YAML::Node n = root[key]; n && !r.text(n, key, &m.texts[key]))
                return std::nullopt;
        if (const YAML::Node n = root["position"]; n && !readPosition(r, n, m)) return std::nullopt;
        // The bounds span all finite doubles, so only what is not a finite number is refused.
        if (const YAML::Node n = root["depth"];
            n && !r.number(n, "depth", -std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::max(), &m.depth))
            return std::nullopt;
        if (const YAML::Node n = root["calibration"]; n && !readCalibration(r, n, directory, m))
            return std::nullopt;
    } catch (const YAML::Exception& e) {
        *error = name + ": " + e.msg + ".";
        return std::nullopt;
    }
    return m;
}

std::optional<DeploymentMetadata> readMetadataFile(const std::string& path, std::string* error) {
    // Checked first because some systems let a directory be opened and fail only on reading. The
    // error code keeps the test from throwing; a missing path comes out as false and is told by
    // the open below.
    if (std::error_code ec; std::filesystem::is_directory(path, ec)) {
        *error = path + ": The metadata file is a directory.";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // An empty file sets the fail bit on text, not on in, so it passes the check below and is
    // parsed as empty metadata.
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
        *error = path + ": Cannot read the metadata file: " + std::strerror(errno) + ".";
        return std::nullopt;
    }
    // Empty for a bare file name such as site.yaml, and a relative table then stays relative to
    // the working directory.
    const std::filesystem::path directory = std::filesystem::path(path).parent_path();
    return parseMetadata(text.str(), path, directory.string(), error);
}

// The sign turns into a letter: -122.19 becomes 122.19° W. Zero counts as north and east.
std::string positionText(const GeoPosition& p) {
    return numberText(std::fabs(p.latitude)) + "° " + (p.latitude < 0 ? "S" : "N") + ", " +
           numberText(std::fabs(p.longitude)) + "° " + (p.longitude < 0 ? "W" : "E");
}

std::string metadataHeading(const DeploymentMetadata& m) {
    std::string where;
    if (m.position) where = positionText(*m.position);
    if (m.depth) where += (where.empty() ? "" : ", ") + numberText(*m.depth) + " m deep";
    const std::string& title = m.text("title");
    // A depth of 890 alone gives "at 890 m deep"; without position and depth the title stands
    // alone, or "" if that is missing too.
    if (where.empty()) return title;
    return title.empty() ? "at " + where : title + ", at " + where;
}

} // namespace haru
