// The member opened and compared with its identity and facts; reads that seek
// only when they do not follow on.
#include "deployment/member_file.h"
#include "deployment/found_files.h"

#include <sys/stat.h>

namespace haru {

// MemberReader::read keeps one recording open together with the frame it stands at, and calls
// openMember only when none is open or the index changes. A failed open, seek or read leaves none
// open, so the next call opens and checks the file again.
RecordingPtr openMember(const Member& member, const std::string& file,
                        const std::vector<unsigned>& channels, std::string* error) {
    RecordingPtr recording = openRecording(file, error);
    if (!recording) {
        *error = member.path + ": " + *error;
        return recording;
    }
    struct stat s {};
    const RecordingFacts& f = member.facts;
    const RecordingInfo& info = recording->info();
    // fstat asks the open descriptor, not the path, so the identity belongs to the very file being
    // read. The header's start is compared with fileStart because facts.startTime may come from
    // the name.
    const bool same = recording->descriptor() >= 0 && ::fstat(recording->descriptor(), &s) == 0 &&
                      identityOf(s) == member.identity && info.frames == f.frames &&
                      info.sampleRate == f.sampleRate && info.channels == f.channels &&
                      info.startTime == f.fileStart;
    if (!same) {
        *error = member.path + ": The file changed after the deployment was read; read it again.";
        return nullptr;
    }
    if (!recording->selectChannels(channels, error)) {
        *error = member.path + ": " + *error;
        return nullptr;
    }
    return recording;
}

bool MemberReader::read(size_t index, uint64_t frame, unsigned long n, float* blocks, long stride,
                        std::string* error) {
    const Member& member = deployment_->members()[index];
    if (!open_ || index_ != index) {
        open_.reset();
        open_ = openMember(member, deployment_->catalogPathOf(member), channels_, error);
        if (!open_) return false;
        index_ = index;
        position_ = 0;
    }
    // After 100 frames read from frame 0, position_ is 100: a read at 100 goes straight on, one at
    // 50 seeks first.
    if (position_ != frame) {
        if (!open_->seek(frame, error)) {
            open_.reset();
            *error = member.path + ": " + *error;
            return false;
        }
        position_ = frame;
    }
    if (!open_->read(n, blocks, static_cast<unsigned long>(stride), error)) {
        open_.reset();
        *error = member.path + ": " + *error;
        return false;
    }
    position_ += n;
    return true;
}

} // namespace haru
