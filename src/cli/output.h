// Text printed by the subcommands. A write that fails (a full disk, a closed pipe) is kept, so
// that the command ends with one line naming the reason and a failure status, not with output
// cut off and status 0.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace tavix::cli {

class Output {
  public:
    explicit Output(std::FILE* file) : file_(file) {}
    // Writes `text`; false once any write failed, after which nothing more is written.
    bool write(std::string_view text);
    // `text` and a newline.
    bool line(std::string_view text);
    // Flushes the stream; false when anything written to it was lost.
    bool finish();
    bool ok() const { return failure_ == 0; }
    // "cannot write the output: REASON"
    std::string error() const;

  private:
    std::FILE* file_;
    int failure_ = 0;  // the errno of the first failure
};

}  // namespace tavix::cli
