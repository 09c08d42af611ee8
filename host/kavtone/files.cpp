// Opening, creating and closing sound files for applications.
#include "kavtone/kavtone.h"
#include "state.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// How many of a byte source's first bytes the descriptor that the types read holds: more than
// any header.
constexpr size_t kSourceHeadBytes = 16 * 1024;

// Always returns false, so a bool function can set its message and leave in one statement. A null
// `error` means the caller wants no text.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Reads errno, so it must run before any clean-up call such as close() that may overwrite it; the
// callers build the text first and close afterwards.
std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Closes the record's descriptor and frees it; a created regular file is removed.
void destroy(SOUNDFILE* sf, bool remove) {
    // `removable` is set only by sfCreate and only for regular files, so a device or pipe that was
    // written to keeps its name.
    if (remove && sf->state->removable) ::unlink(sf->state->path.c_str());
    // sfClose sets fd to -1 once it has closed the descriptor itself, which keeps it from being
    // closed twice here.
    if (sf->fd >= 0) ::close(sf->fd);
    delete sf;
}

// What the library requires of any opened file, whatever module read its header.
std::string checkOpened(const SOUNDFILE* sf) {
    // `ready` is tested first because setStandardParams is what sets it and fills in openError;
    // without that call an empty openError would say nothing.
    const SoundFileState& st = *sf->state;
    if (!st.ready) return "The format module did not finish opening the file.";
    if (!st.openError.empty()) return st.openError;
    // NaN compares false with everything, so `<= 0` alone would let it through; isfinite catches
    // it along with the infinities.
    if (!std::isfinite(sf->sampleRate) || sf->sampleRate <= 0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%g", sf->sampleRate);
        return std::string("The file's header gives a sample rate of ") + rate +
               " Hz; it must be above 0.";
    }
    // setStandardParams already reports a channel count out of range through openError, so a zero
    // here is put down to the sample size.
    if (sfFrameBytes(sf) == 0)
        return "The file's header gives a sample size of " + std::to_string(sf->sampleSize) +
               " bytes; 1 and 2 can be read.";
    return "";
}

// sfOpenDescriptor, with the samples read from `source` when it is given.
SOUNDFILE* openDescriptor(int fd, const std::string& name, SfByteSource* source,
                          std::string* error) {
    // From here on the record owns fd: every failing path goes through destroy, which closes it.
    auto* sf = new SOUNDFILE;
    sf->fd = fd;
    sf->state->path = name;
    if (source) sf->state->source = std::move(*source);
    // One byte more than is read, all zero, so that the types can treat the header as a terminated
    // string even when the file is shorter than kSfLeadingBytes.
    char header[kSfLeadingBytes + 1] = {};
    const long got = sfReadFully(fd, header, kSfLeadingBytes);
    if (got < 0) {
        fail(error, systemError("Cannot read the file"));
        destroy(sf, false);
        return nullptr;
    }
    header[got] = '\0';

    // Told apart from an unknown type, since otherwise the message at the end would list no known
    // types at all.
    if (sfTypes().empty()) {
        fail(error, "No format modules are loaded, so no file type can be recognised.");
        destroy(sf, false);
        return nullptr;
    }
    const SOUNDFILETYPE* chosen = sfIdentifyType(name, header);
    if (chosen) {
        sf->state->type = chosen;
        // A copy of the module's message: the text may live in the record's own state (sfFail puts
        // it there), which destroy frees before the caller sees it.
        std::string problem;
        if (chosen->openForRead == nullptr || chosen->read == nullptr)
            problem = std::string("Files of type \"") + chosen->description + "\" cannot be read.";
        else if (const char* text = chosen->openForRead(sf, header))
            problem = text;
        else
            problem = checkOpened(sf);
        if (!problem.empty()) {
            fail(error, problem);
            destroy(sf, false);
            return nullptr;
        }
        return sf;
    }
    std::string known;
    for (const SOUNDFILETYPE* type : sfTypes())
        known += std::string(known.empty() ? "" : ", ") + type->description;
    fail(error, "Not a sound file of a known type (known: " + known + ").");
    destroy(sf, false);
    return nullptr;
}

} // namespace

// Returns the first type, in order of registration, whose identify gives exactly 1, or null when
// none does.
const SOUNDFILETYPE* sfIdentifyType(const std::string& name, const char* header) {
    // The extension as a host on a case-insensitive file system sees it ("REC001.DAT" is a .dat
    // file). Every type is asked with the extension first; when none claims the file, each is
    // asked again with no extension, so that the leading bytes alone decide ("x.bin").
    const std::string ext = sfFoldedExtension(name);
    // sfTypes hands out a copy, so the registry is not locked while the modules' identify
    // functions run.
    const std::vector<const SOUNDFILETYPE*> types = sfTypes();
    for (const char* extension :
         {ext.empty() ? nullptr : ext.c_str(), static_cast<const char*>(nullptr)}) {
        for (const SOUNDFILETYPE* type : types)
            if (type->identify(extension, header) == 1) return type;
        // A name without an extension has already been asked about with null in the first pass; a
        // second would only repeat it.
        if (extension == nullptr) break;
    }
    return nullptr;
}

// Takes over fd whatever the outcome: the record closes it later, or it is closed before null is
// returned.
SOUNDFILE* sfOpenDescriptor(int fd, const std::string& name, std::string* error) {
    return openDescriptor(fd, name, nullptr, error);
}

// Format modules read headers from a descriptor, so the source's first bytes are copied into an
// in-memory file for them. The samples themselves come from the source, through sfReadSome.
SOUNDFILE* sfOpenSource(SfByteSource source, const std::string& name, std::string* error) {
    if (!source.readAt) {
        fail(error, "The byte source has no way to read its bytes.");
        return nullptr;
    }
    std::vector<unsigned char> head(std::min<uint64_t>(source.size, kSourceHeadBytes));
    size_t got = 0;
    // readAt may give fewer bytes than asked for, so it is called until the head is full or the
    // source ends.
    while (got < head.size()) {
        std::string why;
        const long n = source.readAt(head.data() + got, head.size() - got, got, &why);
        if (n < 0) {
            fail(error, "Cannot read the file: " + why);
            return nullptr;
        }
        if (n == 0) {
            source.size = got; // it ends before the size it gave
            break;
        }
        got += static_cast<size_t>(n);
    }
    // A file of the source's size, sparse past its first bytes, so that sizes taken from the
    // descriptor are the source's.
    const int fd = ::memfd_create("kavtone-source", MFD_CLOEXEC);
    // ftruncate sets the length without moving the offset, but the write leaves it at `got`; the
    // seek puts it back to 0, where openDescriptor starts reading the header.
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(source.size)) != 0 ||
        !sfWriteFully(fd, head.data(), got) || ::lseek(fd, 0, SEEK_SET) != 0) {
        fail(error, systemError("Cannot hold the header in memory"));
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    return openDescriptor(fd, name, &source, error);
}

SOUNDFILE* sfOpen(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(error, systemError("Cannot open the file"));
        return nullptr;
    }
    // open() with O_RDONLY succeeds on a directory and only a later read fails, so it is caught
    // here with a clearer message.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        fail(error, "Cannot open the file: it is a directory.");
        return nullptr;
    }
    return sfOpenDescriptor(fd, path, error);
}

// On success the caller owns the record and ends it with sfClose or sfDiscard. The type is checked
// before the path is opened, so a type that cannot write leaves an existing file untouched.
SOUNDFILE* sfCreate(const std::string& path, const SOUNDFILETYPE* type, double startTime,
                    double sampleRate, unsigned nChannels, std::string* error) {
    if (type == nullptr) {
        fail(error, "No file type was given for the new file.");
        return nullptr;
    }
    if (type->openForWrite == nullptr || type->write == nullptr) {
        fail(error, std::string("Files of type \"") + type->description + "\" cannot be written.");
        return nullptr;
    }
    // Truncate only a file that holds something: ext4 flushes a file on close that was
    // truncated and rewritten, which costs a new (or empty temporary) file its speed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    struct stat existing {};
    if (fd < 0 || ::fstat(fd, &existing) != 0 ||
        (existing.st_size > 0 && ::ftruncate(fd, 0) != 0)) {
        fail(error, systemError("Cannot create the file"));
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    auto* sf = new SOUNDFILE;
    sf->fd = fd;
    sf->startTime = startTime;
    sf->sampleRate = sampleRate;
    sf->nChannels = nChannels;
    SoundFileState& st = *sf->state;
    st.path = path;
    st.type = type;
    // Decides the record's direction from now on: sfRead refuses it, sfWrite accepts it, and
    // sfDiscard or a failed sfClose removes the file.
    st.created = true;
    struct stat info {};
    // Writing to something like /dev/null must not end in its being unlinked, so only a regular
    // file is marked.
    st.removable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);

    std::string problem;
    if (const char* text = type->openForWrite(sf))
        problem = text;
    else if (sfFrameBytes(sf) == 0)
        problem = "The format module set up an unusable sample size or channel count.";
    if (!problem.empty()) {
        fail(error, problem);
        // Also removes a file that existed before the call, whose contents the truncation has
        // already dropped.
        destroy(sf, true);
        return nullptr;
    }
    // Sized from the record's nChannels and not from the parameter, because openForWrite was
    // handed the record and can have changed it.
    st.selection.assign(sf->nChannels, 1);
    sf->chanSelect = st.selection.data();
    return sf;
}

const SOUNDFILETYPE* sfTypeOf(const SOUNDFILE* sf) {
    return sf->state->type;
}

// Channels count from 0 here but from 1 in the message. All are checked before anything changes,
// so a failure keeps the old selection. Of four channels, {0, 2} gives 1, 0, 1, 0; duplicates do
// no harm, and an empty list selects every channel.
bool sfSelectChannels(SOUNDFILE* sf, const std::vector<unsigned>& channels, std::string* error) {
    for (unsigned c : channels)
        if (c >= sf->nChannels)
            return fail(error, "There is no channel " + std::to_string(c + 1) + ": the file has " +
                                   std::to_string(sf->nChannels) + ".");
    std::vector<unsigned char>& selection = sf->state->selection;
    selection.assign(sf->nChannels, channels.empty() ? 1 : 0);
    for (unsigned c : channels)
        selection[c] = 1;
    // assign may have moved the vector's storage, so the record's raw pointer is set again.
    sf->chanSelect = selection.data();
    return true;
}

// Any nonzero byte counts as selected; a null chanSelect gives 0.
unsigned sfSelectedChannelCount(const SOUNDFILE* sf) {
    unsigned n = 0;
    for (uint32_t i = 0; i < sf->nChannels; ++i)
        n += sf->chanSelect && sf->chanSelect[i] ? 1 : 0;
    return n;
}

// The type's read needs no null check, as openDescriptor refuses a type without one. The returned
// text is copied into `error`, since a later failure on the record may replace it.
bool sfRead(SOUNDFILE* sf, unsigned long frames, float* buf, long stride, std::string* error) {
    if (sf->state->created) return fail(error, "The file is open for writing, not reading.");
    if (const char* text = sf->state->type->read(sf, frames, buf, stride)) return fail(error, text);
    return true;
}

bool sfWrite(SOUNDFILE* sf, long frames, float* buf, long stride, std::string* error) {
    if (!sf->state->created) return fail(error, "The file is open for reading, not writing.");
    if (const char* text = sf->state->type->write(sf, frames, buf, stride))
        return fail(error, text);
    return true;
}

// Seeking is optional for a type, unlike reading or writing, so it is checked at each call.
// Whether a created file may seek is left to the type; sfStandardSeekSample refuses it.
bool sfSeek(SOUNDFILE* sf, int64_t frame, std::string* error) {
    const SOUNDFILETYPE* type = sf->state->type;
    if (type->seek == nullptr)
        return fail(error, std::string("Files of type \"") + type->description + "\" cannot seek.");
    if (const char* text = type->seek(sf, frame)) return fail(error, text);
    return true;
}

int64_t sfTell(const SOUNDFILE* sf) {
    return sf->state->frame;
}

// Frees the record whether it returns true or false, so sf must not be used afterwards. The first
// problem met is the one reported.
bool sfClose(SOUNDFILE* sf, std::string* error) {
    if (sf == nullptr) return true;
    std::string problem;
    const SOUNDFILETYPE* type = sf->state->type;
    // Runs while the descriptor is still open, so that the type can still use it.
    if (type->closingCheck)
        if (const char* text = type->closingCheck(sf)) problem = text;
    const int fd = sf->fd;
    // Cleared before the close, so that destroy does not close the number again, which another
    // thread may have been given in the meantime.
    sf->fd = -1;
    // Some file systems report a failed write only at close, so its result counts as a failure of
    // the file.
    if (::close(fd) != 0 && problem.empty()) problem = systemError("Cannot close the file");
    const bool ok = problem.empty();
    // A created file that did not close properly is removed so that no incomplete one is left
    // behind; a file opened for reading never is.
    destroy(sf, !ok && sf->state->created);
    return ok || fail(error, problem);
}

// Abandons the record without closingCheck; a created regular file is deleted. Null is accepted.
void sfDiscard(SOUNDFILE* sf) {
    if (sf) destroy(sf, sf->state->created);
}
