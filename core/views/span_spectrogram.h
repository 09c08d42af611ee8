// One channel of a planned span as the source of a spectrogram: the span's fill segments are the
// source's gaps (drawn as gaps, never as silence), its samples are read member by member.
#pragma once

#include "analysis/spectrogram.h"
#include "deployment/span.h"

#include <vector>

namespace haru {

// The gaps of a plan: its fill segments as frames of the span, neighbours merged.
std::vector<FrameRange> spanGaps(const SpanPlan& plan);

// A source reading the plan's one channel (plan.channels holds one). The deployment and the plan
// must outlive the source.
SpectrogramSource spanSpectrogramSource(const Deployment& deployment, const SpanPlan& plan);

} // namespace haru
