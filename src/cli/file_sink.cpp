/*
 * Writes bytes to a file descriptor, resuming after interrupted and short writes until the whole
 * count is out. The first failure stays in `error`; later ones do not replace it. The constructor
 * notes the file's device and inode, which remove() compares before unlinking.
 */
#include "cli/file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavix::cli {

FileSink::FileSink(const std::string& path, bool only_new) : path_(path) {
    const int how = only_new ? O_EXCL : O_TRUNC;
    do {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | how | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        error = errno;
        return;
    }
    struct stat st {};
    regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    device_ = st.st_dev;
    inode_ = st.st_ino;
}

FileSink::~FileSink() {
    if (fd_ >= 0) ::close(fd_);
}

int64_t FileSink::length() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(-1);
    return st.st_size;
}

int64_t FileSink::seek(int64_t offset, int whence) {
    const off_t at = ::lseek(fd_, offset, whence);
    return at < 0 ? fail(-1) : at;
}

int64_t FileSink::write(const void* data, int64_t bytes) {
    const char* p = static_cast<const char*>(data);
    int64_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::write(fd_, p + done, static_cast<size_t>(bytes - done));
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so it is given EIO here instead of being retried
        // forever.
        if (n <= 0) return fail(done, n < 0 ? errno : EIO);
        done += n;
    }
    return done;
}

bool FileSink::close() {
    if (fd_ < 0) return error == 0;
    const int fd = fd_;
    // Cleared before closing, so that neither a second close() nor the destructor closes a number
    // that may have been reused.
    fd_ = -1;
    if (::close(fd) != 0 && error == 0) error = errno;
    return error == 0;
}

std::string FileSink::remove() {
    if (!regular_) return "";
    struct stat now {};
    // lstat looks at a symbolic link itself, so a link fails the comparison and is left to the
    // truncation below, which needs the descriptor still open.
    if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_ &&
        ::unlink(path_.c_str()) == 0) {
        return "; the unfinished file was removed";
    }
    if (fd_ >= 0 && ::ftruncate(fd_, 0) == 0) return "; the unfinished file was emptied";
    return "";
}

int64_t FileSink::fail(int64_t result, int code) {
    if (error == 0) error = code != 0 ? code : errno;
    return result;
}

}  // namespace tavix::cli
