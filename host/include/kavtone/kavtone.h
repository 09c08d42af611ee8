// Kavtone: the application-facing API of the host's sound-file library.
//
// An application loads format modules, then opens and creates sound files through the types they
// register. Every failure comes back as a text a person can act on (through the `error` argument,
// which may be null); the library prints nothing. Texts from a format module are passed on as the
// module wrote them.
#pragma once

#include "kavtone/soundfile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SfModuleInfo {
    std::string path;
    std::string version; // the module's exported file version, or empty when it exports none
};

// Maps a format module into the process; its start-up code registers its types. Loading the same
// module again does nothing. Modules are never unloaded.
bool sfLoadModule(const std::string& path, std::string* error);
std::vector<SfModuleInfo> sfModules();

// The registered types, in registration order.
std::vector<const SOUNDFILETYPE*> sfTypes();
// True when the extension (without its dot) matches the pattern; '?' matches any one character.
// Case-sensitive, as the types' own recognition is.
bool sfPatternMatches(const char* pattern, const char* extension);
// The extension of a file name (after the last dot of its last path component), or "" when none.
std::string sfExtension(const std::string& fileName);
// The extension folded to lower case (ASCII letters only), as the library hands it to the types:
// "REC001.DAT" and "rec001.dat" are the same kind of file, as on a case-insensitive file system.
std::string sfFoldedExtension(const std::string& fileName);
// The first registered type with a pattern matching the file name's folded extension, or null.
const SOUNDFILETYPE* sfFindTypeForName(const std::string& fileName);

// How many leading bytes of a file the types see when they are asked whether it is theirs.
constexpr unsigned long kSfLeadingBytes = 256;
// The type that claims a file of this name whose leading bytes (NUL-terminated, at most
// kSfLeadingBytes of them) are `header`, as sfOpen chooses it; null when none does.
const SOUNDFILETYPE* sfIdentifyType(const std::string& name, const char* header);

// Opens a file for reading. Each registered type, in registration order, is asked whether the
// folded extension and the leading bytes are its own; the first that answers opens the file and
// its failure is final. When none answers, each is asked again with no extension, so that the
// leading bytes alone decide (a recording under a name no type claims, "x.bin"). A name without
// an extension is judged by its bytes alone.
SOUNDFILE* sfOpen(const std::string& path, std::string* error);
// The same on a descriptor the caller has opened for reading; the record takes it over (it is
// closed on failure too). `name` supplies the extension and nothing else.
SOUNDFILE* sfOpenDescriptor(int fd, const std::string& name, std::string* error);

// Bytes that come from somewhere other than a file the library can open: a buffer, an object of
// the application's language, a remote object read in ranges. `readAt` copies up to `size` bytes
// from `offset` into `dst` and gives how many it copied (fewer only at the end), or -1 with the
// reason in *error. It is called from the thread that reads the record.
struct SfByteSource {
    uint64_t size = 0; // bytes in all
    std::function<long(void* dst, size_t size, uint64_t offset, std::string* error)> readAt;
};
// Opens a recording whose bytes a source gives, as sfOpenDescriptor opens a file: the types see a
// descriptor of a file of the source's size that holds the source's first bytes (a module reads
// its header through the descriptor), and the standard read takes the samples from the source.
// `name` supplies the extension and nothing else.
SOUNDFILE* sfOpenSource(SfByteSource source, const std::string& name, std::string* error);

// Creates (or truncates) a file of the given type and writes its header. On failure nothing is
// left at the path.
SOUNDFILE* sfCreate(const std::string& path, const SOUNDFILETYPE* type, double startTime,
                    double sampleRate, unsigned nChannels, std::string* error);

const SOUNDFILETYPE* sfTypeOf(const SOUNDFILE* sf);

// Chooses the channels that reads deliver (zero-based, any order; delivered in channel order).
// An empty list selects every channel, which is also the state after opening.
bool sfSelectChannels(SOUNDFILE* sf, const std::vector<unsigned>& channels, std::string* error);
unsigned sfSelectedChannelCount(const SOUNDFILE* sf);

// Sample access through the file's type, in the channel-block layout of soundfile.h.
bool sfRead(SOUNDFILE* sf, unsigned long frames, float* buf, long stride, std::string* error);
bool sfWrite(SOUNDFILE* sf, long frames, float* buf, long stride, std::string* error);
bool sfSeek(SOUNDFILE* sf, int64_t frame, std::string* error);
// The frame that the next read delivers (or the next write appends).
int64_t sfTell(const SOUNDFILE* sf);

// Runs the type's closing check, closes the descriptor and frees the record. A created file whose
// closing check or close fails is removed, so that a failed file is never left looking written.
bool sfClose(SOUNDFILE* sf, std::string* error);
// Closes and frees the record without the closing check; a created file is removed.
void sfDiscard(SOUNDFILE* sf);
