// haru._haru.Deployment and haru._haru.Span: a deployment scanned as the tool scans it (members,
// runs, the catalogue), and spans of it planned, read into numpy arrays and timed. Scans, reads
// and timings release the GIL. Both pickle (members, not files, travel), so that Dask workers in
// other processes read the same spans.
#pragma once

#include "deployment/deployment.h"
#include "deployment/scan.h"
#include "deployment/span.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace haru_python {

namespace py = pybind11;

class Deployment {
  public:
    // Scans the paths (str, bytes or os.PathLike) with the catalogue at `catalog` ("" for none),
    // start times read from the names by `nameTime` (a pattern, "auto" or "" for none; ValueError
    // for a text that is no pattern).
    Deployment(const std::vector<py::object>& paths, bool recursive, const std::string& catalog,
               unsigned jobs, const std::string& nameTime, bool preferNameTime);
    explicit Deployment(haru::Deployment deployment);

    const haru::Deployment& get() const { return *deployment_; }
    const std::shared_ptr<const haru::Deployment>& shared() const { return deployment_; }
    // ScanStats: files looked at, known from the catalogue, opened.
    py::object stats() const;
    const haru::ScanStats& scanStats() const { return stats_; }
    // What the catalogue had to say, as Messages.
    py::list notes() const;
    // The catalogue the scan used (ScanStats::catalog), or None; why the one named could not be
    // used, or None.
    py::object catalog() const;
    py::object catalogRefusal() const;

  private:
    std::shared_ptr<const haru::Deployment> deployment_;
    haru::ScanStats stats_;
    std::vector<std::pair<std::string, std::string>> notes_;
};

class Span {
  public:
    Span(std::shared_ptr<const haru::Deployment> deployment, haru::SpanRequest request,
         haru::SpanPlan plan)
        : deployment_(std::move(deployment)), request_(std::move(request)), plan_(std::move(plan)) {
    }

    const haru::SpanPlan& plan() const { return plan_; }
    const haru::SpanRequest& request() const { return request_; }
    const std::shared_ptr<const haru::Deployment>& deployment() const { return deployment_; }

    // Reads frames [first, first + frames) into the first rows of `out` (see arrays.h), gap
    // frames set to `fill`, floating values multiplied by `scale`.
    void read(uint64_t first, uint64_t frames, const py::object& out, double fill, double scale,
              unsigned threads) const;
    // The times of frames [first, first + frames), nanoseconds since 1970 UTC.
    py::array_t<int64_t> times(uint64_t first, uint64_t frames) const;

  private:
    std::shared_ptr<const haru::Deployment> deployment_;
    haru::SpanRequest request_;
    haru::SpanPlan plan_;
};

void addDeployment(py::module_& m);

} // namespace haru_python
