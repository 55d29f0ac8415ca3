/*
 * Reads an administrator's file whole through a raw descriptor. Its type is checked before any
 * byte is read, and its size after each chunk, so a fault names the file and, when a call failed,
 * the errno value that Text() later spells out.
 */
#include "app/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <system_error>

#include "common/unique_fd.h"

namespace {

// Far more than a policy with thousands of approved sums; more is no such file.
constexpr std::size_t kLargestFile = 1 << 20;

FileFault CannotRead(const std::string& path, int error) { return FileFault{path, 0, "cannot be read", error}; }

}  // namespace

std::string FileFault::Text() const {
    std::string text = file;
    if (line > 0) text += " line " + std::to_string(line);
    text += ": " + reason;
    // The C library's text for the errno value, as SystemFailure writes it.
    if (error != 0) text += ": " + std::generic_category().message(error);
    return text;
}

std::variant<std::string, FileFault> ReadConfigFile(const std::string& path) {
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once, and the regular-file
    // check below then refuses it instead of hanging.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return CannotRead(path, errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return CannotRead(path, errno);
    // EISDIR stands in for an errno so that Text() adds the C library's text, as it does for a
    // failed open.
    if (S_ISDIR(status.st_mode)) return CannotRead(path, EISDIR);
    if (!S_ISREG(status.st_mode)) return FileFault{path, 0, "is not a regular file"};

    std::string text;
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
        // An interrupted read is retried, not reported.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return CannotRead(path, errno);
        if (got == 0) return text;
        text.append(chunk.data(), static_cast<std::size_t>(got));
        // Checked after each append: a file of exactly 1 MiB is read whole, and one byte more
        // fails with at most 4096 bytes held beyond the limit.
        if (text.size() > kLargestFile) return FileFault{path, 0, "is larger than 1 MiB"};
    }
}
