// The member opened through the host and compared with its identity and facts; reads that seek
// only when they do not follow on.
#include "deployment/member_file.h"
#include "deployment/found_files.h"

#include <sys/stat.h>

namespace haru {

SoundFilePtr openMember(const Member& member, const std::string& file,
                        const std::vector<unsigned>& channels, std::string* error) {
    SoundFilePtr sf = openSoundFile(file, error);
    if (!sf) {
        *error = member.path + ": " + *error;
        return sf;
    }
    struct stat s {};
    const RecordingFacts& f = member.facts;
    const bool same = ::fstat(sf->fd, &s) == 0 && identityOf(s) == member.identity &&
                      sf->nFrames == f.frames && sf->sampleRate == f.sampleRate &&
                      sf->nChannels == f.channels && sf->startTime == f.startTime;
    if (!same) {
        *error = member.path + ": The file changed after the deployment was read; read it again.";
        return {nullptr, sfDiscard};
    }
    if (!sfSelectChannels(sf.get(), channels, error)) {
        *error = member.path + ": " + *error;
        return {nullptr, sfDiscard};
    }
    return sf;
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
    if (position_ != frame) {
        if (!sfSeek(open_.get(), static_cast<int64_t>(frame), error)) {
            open_.reset();
            *error = member.path + ": " + *error;
            return false;
        }
        position_ = frame;
    }
    if (!sfRead(open_.get(), n, blocks, stride, error)) {
        open_.reset();
        *error = member.path + ": " + *error;
        return false;
    }
    position_ += n;
    return true;
}

} // namespace haru
