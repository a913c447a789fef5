// Files by descriptor and folder creation of the low-level library (POSIX).
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gen_base_low.h"
#include "gen_base_low_setup.h"

namespace {

constexpr int KnownOpenFlags = GEN_UNIX_O_WRONLY | GEN_UNIX_O_RDWR | GEN_UNIX_O_APPEND | GEN_UNIX_O_CREAT |
                               GEN_UNIX_O_TRUNC | GEN_UNIX_O_EXCL | GEN_UNIX_O_NOFOLLOW;

// The host's flags as the system's; false for bits the host does not define.
bool systemOpenFlags(int flags, int& out)
{
    if ((flags & ~KnownOpenFlags) != 0)
        return false;
    const int access = flags & (GEN_UNIX_O_WRONLY | GEN_UNIX_O_RDWR);
    if (access == (GEN_UNIX_O_WRONLY | GEN_UNIX_O_RDWR))
        return false;
    out = access == GEN_UNIX_O_WRONLY ? O_WRONLY : access == GEN_UNIX_O_RDWR ? O_RDWR : O_RDONLY;
    if (flags & GEN_UNIX_O_APPEND)
        out |= O_APPEND;
    if (flags & GEN_UNIX_O_CREAT)
        out |= O_CREAT;
    if (flags & GEN_UNIX_O_TRUNC)
        out |= O_TRUNC;
    if (flags & GEN_UNIX_O_EXCL)
        out |= O_EXCL;
    if (flags & GEN_UNIX_O_NOFOLLOW)
        out |= O_NOFOLLOW;
    // Descriptors of the module are never inherited by programs the host starts.
    out |= O_CLOEXEC;
    return true;
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// One folder of the path; an existing folder is fine.
bool makeFolder(const std::string& path, int mode)
{
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0)
        return true;
    return errno == EEXIST && isFolder(path);
}

} // namespace

extern "C" int gen__fs_create_dir(const char* path, int mode, int* result, int /*flag*/)
{
    if (result)
        *result = -1;
    if (!path || !*path)
        return GEN_FS_ERR_ARGS;
    if (baselow::shouldFail("mkdir")) {
        gen__log_write("ERROR", "Can't create folder %s\n", path);
        return GEN_FS_ERR_CREATE;
    }
    const std::string folder(path);
    // Callers ask again and again for folders that are there: one look answers them.
    if (isFolder(folder)) {
        if (result)
            *result = 0;
        return 0;
    }
    // Each parent in turn, then the folder itself.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        if (!makeFolder(folder.substr(0, slash), mode)) {
            gen__log_write("ERROR", "Can't create folder %s: %s\n", path, std::strerror(errno));
            return GEN_FS_ERR_CREATE;
        }
    }
    if (!makeFolder(folder, mode)) {
        gen__log_write("ERROR", "Can't create folder %s: %s\n", path, std::strerror(errno));
        return GEN_FS_ERR_CREATE;
    }
    if (result)
        *result = 0;
    return 0;
}

extern "C" int gen__unix_access(const char* path, int mode)
{
    if (!path)
        return -1;
    return ::access(path, mode) == 0 ? 0 : -1;
}

extern "C" int gen__unix_open_mode(const char* path, int flags, int mode)
{
    int systemFlags = 0;
    if (!path || !*path || !systemOpenFlags(flags, systemFlags) || baselow::shouldFail("unix_open"))
        return -1;
    return ::open(path, systemFlags, static_cast<mode_t>(mode));
}

extern "C" int gen__unix_write(int fd, const char* buf, int len)
{
    if (fd < 0 || !buf || len < 0 || baselow::shouldFail("unix_write"))
        return -1;
    int done = 0;
    while (done < len) {
        const ssize_t n = ::write(fd, buf + done, static_cast<size_t>(len - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<int>(n);
    }
    return len;
}

extern "C" int gen__unix_close(int fd)
{
    if (fd < 0)
        return -1;
    return ::close(fd) == 0 ? 0 : -1;
}
