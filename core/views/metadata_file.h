// A deployment's metadata file: what a metadata sheet says once for every command (who made the
// recordings, where, with what, and the hydrophone's calibration). YAML, so JSON reads too; every
// key is optional and a key not listed here is refused by its name:
//
//   title, summary, project, institution, creator_name, creator_email, license, id,
//   naming_authority, platform, instrument   texts, as the ACDD attributes of that name hold them
//   position: {latitude: 36.71, longitude: -122.19}   degrees, negative south and west
//   depth: 890                                        metres below the surface
//   calibration: {sensitivity, full_scale, gain, end_to_end, sensitivity_table}
//                as the calibration options; a relative sensitivity_table is read from the
//                metadata file's directory
#pragma once

#include "analysis/calibration.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace haru {

// The text keys, in the order the files list them.
inline constexpr std::array<const char*, 11> kMetadataTextKeys = {
    "title",   "summary", "project",          "institution", "creator_name", "creator_email",
    "license", "id",      "naming_authority", "platform",    "instrument"};

struct GeoPosition {
    double latitude = 0;  // degrees, -90 to 90
    double longitude = 0; // degrees, -180 to 180
    bool operator==(const GeoPosition&) const = default;
};

struct DeploymentMetadata {
    std::map<std::string, std::string, std::less<>> texts; // the text keys given
    std::optional<GeoPosition> position;
    std::optional<double> depth; // metres
    CalibrationSettings calibration;
    std::string path;    // of the file, empty when there is none
    std::string content; // the file's bytes

    bool empty() const { return path.empty(); }
    // A key's text, or "" when the file gives none.
    const std::string& text(std::string_view key) const;
    // The title, else `fallback`.
    std::string titleOr(const std::string& fallback) const;
    // "fnv1a64 DIGEST" of the content, "" without a file.
    std::string identity() const;
};

// Reads the metadata from YAML text; `name` (the file's path) begins every error, and relative
// sensitivity tables are taken from `directory`. Null with "NAME: line N: what is wrong" (or
// without the line where there is none) in *error.
std::optional<DeploymentMetadata> parseMetadata(std::string_view text, const std::string& name,
                                                const std::string& directory, std::string* error);
std::optional<DeploymentMetadata> readMetadataFile(const std::string& path, std::string* error);

// "36.71° N, 122.19° W"
std::string positionText(const GeoPosition& position);
// What shows the deployment to a person: "TITLE, at 36.71° N, 122.19° W, 890 m deep", with what
// the file gives of the three; "" when it gives none.
std::string metadataHeading(const DeploymentMetadata& metadata);

} // namespace haru
