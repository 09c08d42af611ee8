// Reading a span member by member.
#include "deployment/span_reader.h"
#include "deployment/found_files.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace haru {

SpanReader::SpanReader(const Deployment& deployment, const SpanPlan& plan)
    : deployment_(deployment), plan_(plan) {
    // The host delivers the selected channels in channel order, once each.
    selection_ = plan.channels;
    std::sort(selection_.begin(), selection_.end());
    selection_.erase(std::unique(selection_.begin(), selection_.end()), selection_.end());
    for (unsigned c : plan.channels)
        blockOf_.push_back(static_cast<unsigned>(
            std::lower_bound(selection_.begin(), selection_.end(), c) - selection_.begin()));
    inOrder_ = selection_ == plan.channels;
}

bool SpanReader::openMember(size_t member, uint64_t frame, std::string* error) {
    const Member& m = deployment_.members()[member];
    if (!open_ || openMember_ != member) {
        open_.reset();
        open_ = openSoundFile(m.path, error);
        if (!open_) {
            *error = m.path + ": " + *error;
            return false;
        }
        // The file must still be the one the deployment was made of.
        SOUNDFILE* sf = open_.get();
        struct stat s {};
        const bool same = ::fstat(sf->fd, &s) == 0 && identityOf(s) == m.identity &&
                          sf->nFrames == m.facts.frames && sf->sampleRate == m.facts.sampleRate &&
                          sf->nChannels == m.facts.channels && sf->startTime == m.facts.startTime;
        if (!same) {
            open_.reset();
            *error = m.path + ": The file changed after the deployment was read; read it again.";
            return false;
        }
        if (!sfSelectChannels(sf, selection_, error)) {
            *error = m.path + ": " + *error;
            return false;
        }
        openMember_ = member;
        position_ = 0;
    }
    if (position_ != frame) {
        if (!sfSeek(open_.get(), static_cast<int64_t>(frame), error)) {
            *error = m.path + ": " + *error;
            return false;
        }
        position_ = frame;
    }
    return true;
}

bool SpanReader::read(unsigned long frames, float* blocks, unsigned long stride, SpanPiece* piece,
                      std::string* error) {
    *piece = {};
    while (segment_ < plan_.segments.size() && done_ == plan_.segments[segment_].frames) {
        ++segment_;
        done_ = 0;
    }
    if (segment_ == plan_.segments.size()) {
        open_.reset();
        return true;
    }
    const SpanSegment& s = plan_.segments[segment_];
    const auto n = static_cast<unsigned long>(std::min<uint64_t>(frames, s.frames - done_));
    piece->gap = s.gap;
    piece->frames = n;
    piece->startTime = s.startTime + static_cast<double>(done_) / plan_.sampleRate;
    piece->member = s.member;
    piece->memberFrame = s.firstFrame + done_;
    piece->run = s.run;
    piece->runFrame = s.runFrame + static_cast<int64_t>(done_);
    if (!s.gap) {
        if (!openMember(s.member, piece->memberFrame, error)) return false;
        const Member& m = deployment_.members()[s.member];
        if (inOrder_) {
            if (!sfRead(open_.get(), n, blocks, static_cast<long>(stride), error)) {
                *error = m.path + ": " + *error;
                return false;
            }
        } else {
            scratch_.resize(static_cast<size_t>(n) * selection_.size());
            if (!sfRead(open_.get(), n, scratch_.data(), static_cast<long>(n), error)) {
                *error = m.path + ": " + *error;
                return false;
            }
            for (size_t k = 0; k < blockOf_.size(); ++k)
                std::memcpy(blocks + k * stride, scratch_.data() + size_t{blockOf_[k]} * n,
                            n * sizeof(float));
        }
        position_ += n;
    }
    done_ += n;
    return true;
}

} // namespace haru
