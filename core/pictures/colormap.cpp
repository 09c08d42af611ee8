// Looking up colour maps by name and levels in a map.
#include "pictures/colormap.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace haru {

namespace {

// Pairs each colour map's name with its table; both the lookup by name and the list of names read
// this one array, so they cannot disagree. colourAt() then turns a level into an entry of a table.
const std::pair<const char*, const Colormap*> kMaps[] = {{"viridis", &kViridis},
                                                         {"magma", &kMagma}};

} // namespace

const Colormap* findColormap(const std::string& name) {
    for (const auto& [mapName, map] : kMaps)
        if (name == mapName) return map;
    return nullptr;
}

std::string colormapNames() {
    std::string names;
    for (std::size_t i = 0; i < std::size(kMaps); ++i) {
        if (i > 0) names += i + 1 == std::size(kMaps) ? " or " : ", ";
        names += kMaps[i].first;
    }
    return names;
}

const Rgb& colourAt(const Colormap& map, double level) {
    // Rounded to the nearest entry: level 0.5 gives 127.5 and so entry 128.
    const double index = std::round(std::clamp(level, 0.0, 1.0) * double(map.size() - 1));
    return map[std::size_t(index)];
}

} // namespace haru
