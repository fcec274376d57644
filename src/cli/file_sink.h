// A sound file's bytes on disk, for SoundWriter.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "cli/render_file.h"

namespace tavix::cli {

// A file opened for a render: truncated if it was there, or with `only_new` created only if
// nothing has the name (the system's O_EXCL, so a file appearing meanwhile is never truncated;
// `error` is then EEXIST). It can be removed again only while the path still names the same
// regular file, so a device such as /dev/full, or a file that took its place, is never unlinked.
class FileSink : public ByteSink {
  public:
    explicit FileSink(const std::string& path, bool only_new = false);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool opened() const { return fd_ >= 0; }

    int64_t length() override;
    int64_t seek(int64_t offset, int whence) override;
    int64_t read(void*, int64_t) override { return 0; }  // a written file is never read back
    int64_t write(const void* data, int64_t bytes) override;
    int64_t tell() override { return seek(0, SEEK_CUR); }

    // Closes the descriptor; false when the system reports a failure there (some file systems
    // report a lost write only then).
    bool close();

    // Takes away what a failed render wrote: removes the file, or empties it when the path is
    // a link to it. Says what it did, as the end of a message.
    std::string remove();

  private:
    int64_t fail(int64_t result, int code = 0);

    std::string path_;
    int fd_ = -1;
    bool regular_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace tavix::cli
