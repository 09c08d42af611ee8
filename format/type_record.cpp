// The HaruII type record and the module's entry routine.
#include "haru.h"
#include "haru_version.h"

namespace {
enum : unsigned long { kProcessDetach = 0, kProcessAttach = 1 };
}

extern "C" {

SOUNDFILETYPE haruType = {
    .description = "HaruII sound file format",
    .patterns = {"dat", "0??", "1??", "2??", "3??", "4??", "5??", "6??", "7??", "8??", "9??"},
    .identify = haruIdentify,
    .openForRead = haruOpenForRead,
    .read = haruRead,
    .openForWrite = haruOpenForWrite,
    .write = haruWrite,
    .seek = sfStandardSeekSample,
    .closingCheck = sfStandardClosingCheck,
};

const char moduleFileVersion[] = HARU_VERSION;

int moduleEntry(void* /*instance*/, unsigned long reason, void* /*reserved*/) {
    // The type is registered once per process and never withdrawn; the host's answer does not
    // change whether loading succeeds.
    if (reason == kProcessAttach) registerSoundFileType(&haruType);
    return 1;
}
}
