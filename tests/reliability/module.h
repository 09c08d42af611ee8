// The loaded HaruII module as the reliability tests reach it: through the host library only, as
// an application does, with the module's message texts found by name.
#pragma once

#include "kavtone/kavtone.h"
#include "support/fixtures.h"

#include <cstdint>
#include <string>

namespace reliability {

// Maps the built module once per process and returns its type; throws when it cannot.
const SOUNDFILETYPE* haruModule();
// The current text of one of the module's exported STR_* variables.
std::string moduleText(const char* name);
// True for a text the module or the host gives when a file cannot be opened.
bool isKnownOpenFailure(const std::string& text);

// What opening a file gave: its record's values, or the failure text.
struct Opened {
    bool ok = false;
    std::string error;
    double startTime = 0, sampleRate = 0;
    uint32_t channels = 0, frames = 0;
    int32_t sampleSize = 0;
    bool operator==(const Opened&) const = default;
};

// Opens the bytes as a whole file named `name` (a memory file, through the host) and checks that
// the outcome is consistent: either a known failure text, or a frame count that the bytes hold,
// every frame reading back as stored and a further read failing with a text. Returns what went
// wrong, or "" when nothing did.
std::string checkFile(const fixtures::Bytes& bytes, Opened* opened,
                      const std::string& name = "case.dat");

} // namespace reliability
