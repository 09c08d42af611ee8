// The netCDF C API for the datasets library's files: one process-wide lock, and an open file that
// closes itself and turns every call's status into a text a person can act on.
#pragma once

#include "recordings/output_file.h"

#include <cstdlib>
#include <cstring>
#include <hdf5.h>
#include <memory>
#include <mutex>
#include <netcdf.h>
#include <netcdf_mem.h>
#include <optional>
#include <string>
#include <vector>

namespace haru {

// The netCDF library is used under one lock. HDF5 beneath it prints its own error stack (where
// netCDF looks for an attribute that a file lacks, say) unless told not to, and the telling holds
// for the thread it was given on: it is told each time the lock is taken (a few instructions; a
// thread_local flag in this library, which is mapped with dlopen, is dynamic TLS, which the leak
// checker of the sanitizer builds cannot always walk).
inline std::unique_lock<std::mutex> netcdfLock() {
    static std::mutex mutex;
    std::unique_lock lock(mutex);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return lock;
}

// An open netCDF file that closes itself; every call's status checked and turned into a text.
class NcFile {
  public:
    // Texts about the file say "NAME: Cannot DO the WHAT: reason".
    NcFile(std::string name, std::string* error, std::string what = "level file")
        : name_(std::move(name)), what_(std::move(what)), error_(error) {}
    ~NcFile() {
        if (id_ >= 0) nc_abort(id_);
    }
    static constexpr std::size_t kInitialBytes = std::size_t{1} << 20;
    NcFile(const NcFile&) = delete;
    NcFile& operator=(const NcFile&) = delete;

    // A new file, built in memory: HDF5 does not survive a write that fails for want of room (a
    // failed close leaves its file open, and the library's exit handler then crashes on it), so
    // its writes never reach the disk; the finished file's bytes are written by finishInto.
    bool createInMemory() {
        return check(nc_create_mem(name_.c_str(), NC_NETCDF4, kInitialBytes, &id_), "create");
    }
    bool finishInto(OutputFile& out) {
        const int id = id_;
        id_ = -1;
        NC_memio file{};
        if (!check(nc_close_memio(id, &file), "finish")) return false;
        const std::unique_ptr<void, void (*)(void*)> bytes(file.memory, std::free);
        if (const int failure = out.writeContents(file.memory, file.size))
            return fail("Cannot write the " + what_ + ": " + std::strerror(failure));
        return true;
    }
    bool open(const std::string& path) {
        return check(nc_open(path.c_str(), NC_NOWRITE, &id_), "open");
    }
    int id() const { return id_; }

    bool check(int status, const char* doing) {
        if (status == NC_NOERR) return true;
        *error_ = name_ + ": Cannot " + doing + " the " + what_ + ": " + nc_strerror(status);
        return false;
    }
    bool fail(const std::string& text) {
        *error_ = name_ + ": " + text;
        return false;
    }

    bool text(int var, const char* name, const std::string& value) {
        return check(nc_put_att_text(id_, var, name, value.size(), value.c_str()), "write");
    }
    bool number(int var, const char* name, double value) {
        return check(nc_put_att_double(id_, var, name, NC_DOUBLE, 1, &value), "write");
    }
    bool variable(const char* name, nc_type type, std::initializer_list<int> dims, int* var) {
        const std::vector<int> ids(dims);
        return check(nc_def_var(id_, name, type, int(ids.size()), ids.data(), var), "define");
    }

    std::optional<std::string> readText(int var, const char* name) {
        std::size_t length = 0;
        if (!check(nc_inq_attlen(id_, var, name, &length), "read")) return std::nullopt;
        std::string value(length, '\0');
        if (!check(nc_get_att_text(id_, var, name, value.data()), "read")) return std::nullopt;
        return value;
    }
    std::optional<std::size_t> dimension(const char* name) {
        int dim = 0;
        std::size_t length = 0;
        if (!check(nc_inq_dimid(id_, name, &dim), "read") ||
            !check(nc_inq_dimlen(id_, dim, &length), "read"))
            return std::nullopt;
        return length;
    }
    bool readDoubles(const char* name, std::vector<double>& values) {
        int var = 0;
        return check(nc_inq_varid(id_, name, &var), "read") &&
               check(nc_get_var_double(id_, var, values.data()), "read");
    }

  private:
    std::string name_, what_;
    std::string* error_;
    int id_ = -1;
};


} // namespace haru
