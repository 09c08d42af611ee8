// The module's failure texts, one writable pointer each, laid out in this order.
#include "haru.h"

extern "C" {
const char* STR_NOT_HARU_II = "File has .dat extension but is not a HaruII file.";
// Returned when the date or BIR fields cannot be read in full, and when the file is shorter than
// the header.
const char* STR_UNEXPECTED_EOF = "Unexpected end of sound file encountered.";
const char* STR_CANT_WRITE = "Can't write sound data to file; perhaps disk is full?";
// The two numbers are kSampleTypeByte and kSampleTypeShort.
const char* STR_UNKNOWN_SAMPLETYPE =
    "Unknown sample format in HaruII file (I can handle only 0 and 2)";
const char* STR_BAD_DATE = "I cannot read the date string in this HaruII-format sound file.";
const char* STR_NO_CHANNELS =
    "This HaruII file's header gives 0 channels; the file cannot be read.";
const char* STR_TOO_MANY_FRAMES =
    "This HaruII file holds more than 4294967295 sample frames, more than can be counted.";
// These limits repeat the checks in haruOpenForWrite and must change with them; haruWrite returns
// this text too, for its channel count.
const char* STR_OUT_OF_RANGE =
    "A HaruII file can hold only start times from 1970-01-01 00:00:00 to 2038-01-19 03:14:07 "
    "UTC, 1 to 65535 channels and sample rates of 1 to 65535 samples per second.";
}
