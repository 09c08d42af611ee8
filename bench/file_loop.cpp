// The peers of the timeline benchmarks: a plain loop over the files of a directory that stats
// each, or opens each and reads its first 256 bytes, as a program that knew nothing of headers
// would. Prints the number of files.
// Usage: bench_file_loop stat|read DIR
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "stat") != 0 && std::strcmp(argv[1], "read") != 0)) {
        std::fprintf(stderr, "usage: bench_file_loop stat|read DIR\n");
        return 2;
    }
    const bool reading = std::strcmp(argv[1], "read") == 0;
    const std::string dir = argv[2];
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        std::perror(argv[2]);
        return 1;
    }
    size_t files = 0;
    char header[256];
    while (const dirent* entry = ::readdir(d)) {
        if (entry->d_name[0] == '.') continue;
        const std::string path = dir + "/" + entry->d_name;
        if (reading) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            if (fd < 0) continue;
            files += ::read(fd, header, sizeof header) > 0;
            ::close(fd);
        } else {
            struct stat s {};
            files += ::stat(path.c_str(), &s) == 0;
        }
    }
    ::closedir(d);
    std::printf("%zu\n", files);
    return 0;
}
