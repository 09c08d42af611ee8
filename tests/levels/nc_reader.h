// Day files read back with the netCDF C API in the tests, every status checked.
#pragma once

#include <gtest/gtest.h>
#include <netcdf.h>

#include <string>
#include <type_traits>
#include <vector>

namespace levelstest {

// Opens one netCDF file read-only and answers questions about its variables, dimensions and
// attributes, keeping the file's id from construction to destruction. Failed calls are reported
// through EXPECT_EQ, which lets the test run on, so a lookup that fails still returns its starting
// value, such as -1 or 0. Reads go by name: var turns a name into the id that the value and
// attribute calls need, while has and hasGlobal answer absence with false instead of a failed
// expectation.
class Reader {
  public:
    explicit Reader(const std::string& path) {
        EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id_), NC_NOERR) << path;
    }
    ~Reader() {
        // A reader whose id_ is still -1 has nothing to close.
        if (id_ >= 0) nc_close(id_);
    }
    // A copy would close the same id a second time.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    int var(const char* name) const {
        int v = -1;
        EXPECT_EQ(nc_inq_varid(id_, name, &v), NC_NOERR) << name;
        return v;
    }
    bool has(const char* name) const {
        int v = -1;
        return nc_inq_varid(id_, name, &v) == NC_NOERR;
    }
    std::size_t dim(const char* name) const {
        int d = -1;
        std::size_t n = 0;
        EXPECT_EQ(nc_inq_dimid(id_, name, &d), NC_NOERR) << name;
        EXPECT_EQ(nc_inq_dimlen(id_, d, &n), NC_NOERR) << name;
        return n;
    }
    std::string text(int var, const char* name) const {
        std::size_t n = 0;
        // An absent attribute reads as "(none)", which keeps it apart from one that is present but
        // empty.
        if (nc_inq_attlen(id_, var, name, &n) != NC_NOERR) return "(none)";
        std::string value(n, '\0');
        EXPECT_EQ(nc_get_att_text(id_, var, name, value.data()), NC_NOERR);
        return value;
    }
    std::string global(const char* name) const { return text(NC_GLOBAL, name); }
    // The variable's type and dimension names.
    std::string shape(const char* name) const {
        const int v = var(name);
        nc_type type{};
        // nc_inq_var isn't told the size of ids, so there must be room for the most dimensions
        // netCDF allows.
        int dims = 0, ids[NC_MAX_VAR_DIMS];
        EXPECT_EQ(nc_inq_var(id_, v, nullptr, &type, &dims, ids, nullptr), NC_NOERR);
        std::string s = type == NC_DOUBLE  ? "double("
                        : type == NC_FLOAT ? "float("
                        : type == NC_BYTE  ? "byte("
                                           : "other(";
        for (int i = 0; i < dims; ++i) {
            char dimName[NC_MAX_NAME + 1];
            nc_inq_dimname(id_, ids[i], dimName);
            // A float variable over dimensions a and b gives "float(a, b)".
            s += (i ? ", " : "") + std::string(dimName);
        }
        return s + ")";
    }
    // netCDF converts the stored numbers to T and writes the whole variable whatever n is, so n
    // must be at least its number of elements.
    template <class T> std::vector<T> values(const char* name, std::size_t n) const {
        std::vector<T> out(n);
        if constexpr (std::is_same_v<T, double>)
            EXPECT_EQ(nc_get_var_double(id_, var(name), out.data()), NC_NOERR);
        else if constexpr (std::is_same_v<T, signed char>)
            EXPECT_EQ(nc_get_var_schar(id_, var(name), out.data()), NC_NOERR);
        else
            EXPECT_EQ(nc_get_var_float(id_, var(name), out.data()), NC_NOERR);
        return out;
    }
    // All of a variable's values, however many dimensions it has.
    template <class T> std::vector<T> all(const char* name) const {
        const int v = var(name);
        int dims = 0, ids[NC_MAX_VAR_DIMS];
        EXPECT_EQ(nc_inq_var(id_, v, nullptr, nullptr, &dims, ids, nullptr), NC_NOERR);
        // Starting at 1 counts a scalar, which has no dimensions, as one value; lengths 3 and 4
        // give 12.
        std::size_t n = 1;
        for (int i = 0; i < dims; ++i) {
            std::size_t length = 0;
            EXPECT_EQ(nc_inq_dimlen(id_, ids[i], &length), NC_NOERR);
            n *= length;
        }
        return values<T>(name, n);
    }
    float floatAttribute(const char* varName, const char* name) const {
        float value = 0;
        EXPECT_EQ(nc_get_att_float(id_, var(varName), name, &value), NC_NOERR);
        return value;
    }
    bool hasGlobal(const char* name) const {
        std::size_t n = 0;
        return nc_inq_attlen(id_, NC_GLOBAL, name, &n) == NC_NOERR;
    }
    double number(const char* name) const {
        double value = 0;
        // Numeric attributes of other types are converted to double; a text one fails the
        // expectation.
        EXPECT_EQ(nc_get_att_double(id_, NC_GLOBAL, name, &value), NC_NOERR) << name;
        return value;
    }

  private:
    int id_ = -1;
};

} // namespace levelstest
