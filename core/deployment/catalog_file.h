// What lies at a catalogue's path, judged from the file's kind and first bytes before SQLite (or a
// lock file beside it) touches it. Only haru's own catalogue is opened, written and, when
// damaged or of an older schema, rebuilt; a recording, a text, another program's database, a
// named pipe or a device named by mistake is left exactly as it is.
#pragma once

#include <optional>
#include <string>

namespace haru {

// PRAGMA application_id of a haru catalogue: "Haru" in ASCII, at byte 68 of the database's
// header, most significant byte first.
inline constexpr int kCatalogApplicationId = 0x48617275;

enum class CatalogFile {
    Missing, // nothing there yet: haru creates it
    Empty,   // an empty file, such as one haru created and had not written yet
    Haru,    // an SQLite database with haru's application id: haru's, whatever its state
    Other,   // anything else
};

struct CatalogFileCheck {
    CatalogFile kind = CatalogFile::Missing;
    std::string what;      // for Other: what it is, e.g. "another program's SQLite database"
    bool readOnly = false; // the file system holding it is mounted read-only
};

// Looks at the path without opening anything that could block or change; the system's reason in
// *error when it cannot be looked at (a permission missing on the way).
std::optional<CatalogFileCheck> checkCatalogFile(const std::string& path, std::string* error);

// The refusal of an Other file: "Not a haru catalogue (WHAT): nothing was changed."
std::string catalogRefusalText(const CatalogFileCheck& check);

} // namespace haru
