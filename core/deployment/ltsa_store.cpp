// Blobs as catalogue results, with the catalogue's path in its texts.
#include "deployment/ltsa_store.h"

namespace haru {

// Hands reads and writes of blobs straight to the catalogue and puts its path before the error
// text of a failure. Either kind of failure also sets failed_, which nothing here clears, so one
// late check covers all earlier calls.
StoreLookup CatalogLtsaStore::get(const std::string& path, const FileIdentity& member,
                                  const std::string& name, std::vector<unsigned char>* blob,
                                  std::string* error) {
    std::optional<std::vector<unsigned char>> value;
    if (!catalog_.result(path, member, name, &value, error)) {
        failed_ = true;
        *error = catalog_.path() + ": " + *error;
        return StoreLookup::Failed;
    }
    // The query worked but found no result: *blob is left alone and failed_ does not change.
    if (!value) return StoreLookup::Absent;
    *blob = std::move(*value);
    return StoreLookup::Found;
}

bool CatalogLtsaStore::put(const std::string& path, const FileIdentity& member,
                           const std::string& name, std::span<const unsigned char> blob,
                           std::string* error) {
    if (catalog_.putResult(path, member, name, blob, error)) return true;
    failed_ = true;
    *error = catalog_.path() + ": " + *error;
    return false;
}

} // namespace haru
