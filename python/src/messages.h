// Reports of the library (file, text), collected from any thread while the GIL is released and
// handed to Python as a list of haru._haru.Message(file, text) records.
#pragma once

#include "records.h"

#include "base/progress.h"

#include <pybind11/pybind11.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace haru_python {

namespace py = pybind11;

class Messages {
  public:
    haru::Reporter reporter() {
        return [this](const std::string& file, const std::string& text) {
            const std::lock_guard lock(mutex_);
            messages_.emplace_back(file, text);
        };
    }
    // As Python shows names: str, with the bytes that are not UTF-8 kept as os.fsdecode keeps them.
    // Needs the GIL.
    py::list list() const {
        py::list list;
        for (const auto& [file, text] : messages_)
            list.append(record("Message", fsText(file), fsText(text)));
        return list;
    }
    static py::object fsText(const std::string& bytes) {
        return py::module_::import("os").attr("fsdecode")(py::bytes(bytes));
    }

  private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> messages_;
};

} // namespace haru_python
