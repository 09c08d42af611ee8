// Catalogue entries read ahead, then matched with the files found by their names.
#include "deployment/cached_entries.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace haru {

namespace {

// The compact entries' start time of a recording whose file gives none.
constexpr double kNoStartTime = std::numeric_limits<double>::quiet_NaN();

// The index of `text` in `table`, added when new; tables of types and texts stay short.
template <typename Index> Index indexIn(std::vector<std::string>& table, const std::string& text) {
    const auto it = std::find(table.begin(), table.end(), text);
    if (it != table.end()) return static_cast<Index>(it - table.begin());
    table.push_back(text);
    return static_cast<Index>(table.size() - 1);
}

} // namespace

bool CachedEntries::read(Catalog& catalog, const std::vector<std::string>& directories,
                         std::string* error) {
    for (const std::string& directory : directories) {
        // "/" already ends in a slash; a second one would give "//", which is not how a path such
        // as /a.wav begins.
        Below below{directory == "/" ? directory : directory + '/', {}};
        const bool ok = catalog.entriesBelow(
            below.prefix,
            [&](std::string_view path, const CatalogEntry& c) {
                Entry e;
                // Only the part below the directory is kept, the form that match() compares:
                // /data/a/x.wav under /data/ becomes a/x.wav.
                e.name = path.substr(below.prefix.size());
                e.identity = c.identity;
                e.kind = c.kind;
                e.startTime = c.facts.fileStart.value_or(kNoStartTime);
                e.sampleRate = c.facts.sampleRate;
                e.frames = c.facts.frames;
                e.channels = c.facts.channels;
                e.sampleSize = static_cast<unsigned short>(c.facts.sampleSize);
                e.type = indexIn<unsigned short>(types_, c.facts.type);
                // Stored one higher than its index so that 0 can mean no error; expand() takes the
                // 1 off again.
                if (!c.error.empty()) e.error = indexIn<uint32_t>(errors_, c.error) + 1;
                below.entries.push_back(std::move(e));
            },
            error);
        if (!ok) return false;
        below_.push_back(std::move(below));
    }
    return true;
}

CatalogEntry CachedEntries::expand(const Entry& e) const {
    CatalogEntry c;
    c.identity = e.identity;
    c.kind = e.kind;
    // NaN turns back into an absent start time; the plain start in the facts then becomes 0, while
    // the optional one stays empty.
    const std::optional<double> start =
        std::isnan(e.startTime) ? std::nullopt : std::optional(e.startTime);
    c.facts = {types_[e.type], start.value_or(0), e.sampleRate, e.channels,
               e.frames,       e.sampleSize,      start};
    if (e.error) c.error = errors_[e.error - 1];
    return c;
}

// Looks up the named files, which come first in found.files, in the catalogue itself, and the
// files of each root in the entries that read() has stored. Where the identity differs, `take` is
// not called for the file.
bool CachedEntries::match(Catalog& catalog, const FoundFiles& found, const Take& take,
                          std::vector<std::string>* vanished, std::string* error) {
    for (size_t i = 0; i < found.named; ++i) {
        std::optional<CatalogEntry> entry;
        if (!catalog.find(absolutePathOf(found, i), &entry, error)) return false;
        if (entry && entry->identity == found.files[i].identity) take(i, std::move(*entry));
    }
    for (const FoundRoot& root : found.roots) {
        const auto below = std::find_if(below_.begin(), below_.end(), [&](const Below& b) {
            return b.prefix == root.absolutePrefix;
        });
        // A root without stored entries is passed over: none of its files is taken and nothing
        // below it is reported as vanished.
        if (below == below_.end()) continue;
        // The entries come in the byte order of their paths, so of their names too.
        const std::vector<Entry>& entries = below->entries;
        std::vector<char> seen(entries.size(), 0);
        for (size_t i = root.begin; i < root.end; ++i) {
            // The found path is cut by the root's prefix as the files carry it, the entries by the
            // absolute one, so both names are relative to the root and can be compared.
            const std::string_view name =
                std::string_view(found.files[i].path).substr(root.prefix.size());
            const auto it = std::lower_bound(
                entries.begin(), entries.end(), name,
                [](const Entry& e, std::string_view n) { return std::string_view(e.name) < n; });
            if (it == entries.end() || it->name != name) continue;
            // Marked before the identities are compared: a file that has changed is still there,
            // so the loop below need not ask the disk about it.
            seen[static_cast<size_t>(it - entries.begin())] = 1;
            if (it->identity == found.files[i].identity) take(i, expand(*it));
        }
        for (size_t k = 0; k < below->entries.size(); ++k) {
            const std::string& name = below->entries[k].name;
            // A scan that stays out of subdirectories cannot have found a name such as a/x.wav, so
            // missing it says nothing.
            if (seen[k] || (!found.recursive && name.find('/') != std::string::npos)) continue;
            // Gone for good, not merely found under another name.
            std::string path = below->prefix + name;
            // lstat() does not follow links, so a link whose target is gone still counts as
            // present. Failures other than ENOENT, such as a directory that may not be searched,
            // do not count as vanished.
            struct stat s {};
            if (::lstat(path.c_str(), &s) != 0 && errno == ENOENT)
                vanished->push_back(std::move(path));
        }
    }
    return true;
}

} // namespace haru
