// A deployment's metadata files from arbitrary texts: either metadata whose numbers lie within
// what the keys allow and whose texts are only the keys listed, or a text that names the file
// and says what is wrong. No input makes the YAML reader's exceptions escape.
#include "harness.h"
#include "views/metadata_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto m = haru::parseMetadata(text, "m.yaml", "/sheets", &error);
    if (!m) {
        FUZZ_CHECK(error.starts_with("m.yaml: "), "error '%s'", error.c_str());
        return 0;
    }
    for (const auto& [key, value] : m->texts)
        FUZZ_CHECK(std::find(haru::kMetadataTextKeys.begin(), haru::kMetadataTextKeys.end(), key) !=
                       haru::kMetadataTextKeys.end(),
                   "key '%s'", key.c_str());
    if (m->position) {
        FUZZ_CHECK(std::fabs(m->position->latitude) <= 90, "latitude %g", m->position->latitude);
        FUZZ_CHECK(std::fabs(m->position->longitude) <= 180, "longitude %g",
                   m->position->longitude);
    }
    if (m->depth) FUZZ_CHECK(std::isfinite(*m->depth), "depth %g", *m->depth);
    const haru::CalibrationSettings& c = m->calibration;
    if (c.fullScaleVolts)
        FUZZ_CHECK(std::isfinite(*c.fullScaleVolts) && *c.fullScaleVolts > 0, "full scale %g",
                   *c.fullScaleVolts);
    if (c.sensitivityDb)
        FUZZ_CHECK(*c.sensitivityDb >= haru::kMinSensitivityDb &&
                       *c.sensitivityDb <= haru::kMaxSensitivityDb,
                   "sensitivity %g", *c.sensitivityDb);
    FUZZ_CHECK(!(c.endToEndDb && c.sensitivityDb), "two forms");
    FUZZ_CHECK(m->content == text, "content changed");
    (void)haru::metadataHeading(*m);
    return 0;
}
