// The HaruII format module: its type record, messages and operations.
#pragma once

#include "kavtone/soundfile.h"

#define HARU_EXPORT __attribute__((visibility("default")))

extern "C" {
// The module's one file type, registered on load.
HARU_EXPORT extern SOUNDFILETYPE haruType;

// Failure texts. Operations return what a variable holds at the moment of the failure, so a host
// may repoint them.
HARU_EXPORT extern const char* STR_NOT_HARU_II;
HARU_EXPORT extern const char* STR_UNEXPECTED_EOF;
HARU_EXPORT extern const char* STR_CANT_WRITE;
HARU_EXPORT extern const char* STR_UNKNOWN_SAMPLETYPE;
HARU_EXPORT extern const char* STR_BAD_DATE;
HARU_EXPORT extern const char* STR_NO_CHANNELS;
HARU_EXPORT extern const char* STR_TOO_MANY_FRAMES;
HARU_EXPORT extern const char* STR_OUT_OF_RANGE;

// The module's file version, readable without calling into the module.
HARU_EXPORT extern const char moduleFileVersion[];

// The loader's entry: reason 1 (process attach) registers haruType; every call returns 1.
HARU_EXPORT int moduleEntry(void* instance, unsigned long reason, void* reserved);
}

// Parses a position tag such as "H0145N125W": tag number, latitude (negative south) and
// longitude (negative west). The numbers are written even when the result is false.
bool parsePositionTag(const char* text, int* tagNumber, int* latitude, int* longitude);

// True when the header begins with the BIR magic, upper or lower case, and its NUL byte.
bool hasBirMagic(const char* header);

int haruIdentify(const char* extension, const char* header);
const char* haruOpenForRead(SOUNDFILE* sf, const char* header);
const char* haruRead(SOUNDFILE* sf, unsigned long count, float* buf, long stride);
const char* haruOpenForWrite(SOUNDFILE* sf);
const char* haruWrite(SOUNDFILE* sf, long count, float* buf, long stride);
