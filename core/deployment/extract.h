// A span of a deployment written into one file of any format a conversion writes.
#pragma once

#include "convert/convert.h"
#include "deployment/span.h"

#include <string>

namespace haru {

// Writes the planned span into `out` (its format from its extension, as convert chooses), with
// the span's start time wherever the format keeps it, through a temporary file moved into place
// when complete. An `out` that is one of the deployment's members is refused. Failures go to
// settings.report and leave nothing at `out`; so does, once, what the format cannot keep (unless
// !noteLosses: a caller writing many says it once for all). Progress counts frames.
bool extractSpan(const Deployment& deployment, const SpanPlan& plan, const std::string& out,
                 const ConvertSettings& settings, Progress& progress, bool noteLosses = true);
// The same to standard output, in `format` (convert.h: streamToStandardOutput).
bool extractSpanToStandardOutput(const Deployment& deployment, const SpanPlan& plan,
                                 const std::string& format, const ConvertSettings& settings,
                                 Progress& progress);

} // namespace haru
