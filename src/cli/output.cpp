#include "cli/output.h"

#include <cerrno>
#include <cstring>

namespace tavix::cli {

bool Output::write(std::string_view text) {
    if (!ok()) return false;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        failure_ = errno != 0 ? errno : EIO;
    }
    return ok();
}

bool Output::line(std::string_view text) { return write(text) && write("\n"); }

bool Output::finish() {
    if (!ok()) return false;
    errno = 0;
    // An earlier write through the C library outside this object may have failed as well.
    if (std::fflush(file_) != 0 || std::ferror(file_)) failure_ = errno != 0 ? errno : EIO;
    return ok();
}

std::string Output::error() const {
    return std::string("cannot write the output: ") + std::strerror(failure_);
}

}  // namespace tavix::cli
