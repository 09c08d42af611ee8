// Reading a span member by member.
#include "deployment/span_reader.h"
#include "deployment/member_file.h"

#include <algorithm>
#include <cstring>

namespace haru {

// Walks the plan's segments with a cursor, segment_ and done_, that each successful read moves on
// by the piece it delivered. Members are read with a sorted, duplicate-free channel selection, and
// the constructor works out how to get from that back to the plan's order. When the two agree,
// samples go straight into the caller's blocks; otherwise they pass through scratch_.
SpanReader::SpanReader(const Deployment& deployment, const SpanPlan& plan)
    : plan_(plan), members_(deployment, {}) {
    // The host delivers the selected channels in channel order, once each.
    selection_ = plan.channels;
    std::sort(selection_.begin(), selection_.end());
    selection_.erase(std::unique(selection_.begin(), selection_.end()), selection_.end());
    // Channels {3, 1, 3} give the selection {1, 3} and blockOf_ {1, 0, 1}, so a repeated channel
    // is read once and copied twice.
    for (unsigned c : plan.channels)
        blockOf_.push_back(static_cast<unsigned>(
            std::lower_bound(selection_.begin(), selection_.end(), c) - selection_.begin()));
    inOrder_ = selection_ == plan.channels;
    members_ = MemberReader(deployment, selection_);
}

bool SpanReader::read(unsigned long frames, float* blocks, unsigned long stride, SpanPiece* piece,
                      std::string* error) {
    *piece = {};
    // A loop rather than a single step, so that segments of zero frames are passed over too and
    // never mistaken for the end.
    while (segment_ < plan_.segments.size() && done_ == plan_.segments[segment_].frames) {
        ++segment_;
        done_ = 0;
    }
    if (segment_ == plan_.segments.size()) {
        members_.close();
        return true;
    }
    const SpanSegment& s = plan_.segments[segment_];
    // The minimum is taken in 64 bits before narrowing, so a long segment can't be cut short by a
    // 32-bit unsigned long.
    const auto n = static_cast<unsigned long>(std::min<uint64_t>(frames, s.frames - done_));
    piece->gap = s.gap;
    piece->frames = n;
    piece->startTime = s.startTime + static_cast<double>(done_) / plan_.sampleRate;
    piece->member = s.member;
    piece->memberFrame = s.firstFrame + done_;
    piece->run = s.run;
    piece->runFrame = s.runFrame + static_cast<int64_t>(done_);
    if (!s.gap) {
        if (inOrder_) {
            if (!members_.read(s.member, piece->memberFrame, n, blocks, static_cast<long>(stride),
                               error))
                return false;
        } else {
            // Scratch blocks lie n floats apart, not stride, so the copy below steps by n in the
            // source and by stride in the destination.
            scratch_.resize(static_cast<size_t>(n) * selection_.size());
            if (!members_.read(s.member, piece->memberFrame, n, scratch_.data(),
                               static_cast<long>(n), error))
                return false;
            for (size_t k = 0; k < blockOf_.size(); ++k)
                std::memcpy(blocks + k * stride, scratch_.data() + size_t{blockOf_[k]} * n,
                            n * sizeof(float));
        }
    }
    // Reached only on success: a failed read leaves the cursor where it was.
    done_ += n;
    return true;
}

} // namespace haru
