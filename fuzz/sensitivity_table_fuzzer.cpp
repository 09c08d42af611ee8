// Sensitivity tables from arbitrary texts: either rows that interpolation can rely on, or a text
// that names the table and says what is wrong.
#include "analysis/calibration.h"
#include "harness.h"

#include <cmath>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto table = haru::parseSensitivityTable(text, "t.csv", &error);
    if (!table) {
        FUZZ_CHECK(error.starts_with("t.csv: "), "error '%s'", error.c_str());
        return 0;
    }
    FUZZ_CHECK(!table->empty(), "no rows");
    for (std::size_t i = 0; i < table->size(); ++i) {
        const haru::SensitivityPoint& p = (*table)[i];
        FUZZ_CHECK(std::isfinite(p.frequency) && p.frequency >= 0, "frequency %g", p.frequency);
        FUZZ_CHECK(std::isfinite(p.sensitivityDb), "sensitivity %g", p.sensitivityDb);
        FUZZ_CHECK(i == 0 || p.frequency > (*table)[i - 1].frequency, "row %zu out of order", i);
    }
    const double middle = haru::interpolateSensitivity(*table, table->back().frequency / 2);
    FUZZ_CHECK(std::isfinite(middle), "interpolated %g", middle);
    return 0;
}
