// Stopping a long render cleanly on SIGINT, SIGTERM or SIGHUP.
#pragma once
#include <csignal>
#include <cstddef>
#include <iterator>

namespace tavix::cli {

// The first of SIGINT, SIGTERM and SIGHUP that arrived while a StopSignals lived, or 0. A signal
// handler can reach nothing but a flag of this kind.
extern volatile std::sig_atomic_t stop_signal;

// "SIGINT", "SIGTERM", "SIGHUP" or "a signal".
const char* signal_name(int signal);

// While it lives, SIGINT, SIGTERM and SIGHUP set `stop_signal` instead of ending the process,
// so a render can stop between buffers and close its output. A signal that was ignored stays
// ignored (a render under nohup goes on after a hangup), and a second signal of a kind ends
// the process at once. SIGXFSZ is ignored, so a file outgrowing the size limit fails its write
// with EFBIG instead of killing the render with its file unfinished; with `ignore_pipe`, SIGPIPE
// is ignored too, so a write to a pipe whose reader has gone fails with EPIPE.
class StopSignals {
  public:
    explicit StopSignals(bool ignore_pipe = false);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    static constexpr size_t kCount = std::size(kSignals);
    struct sigaction before_[kCount] {};
    bool caught_[kCount] = {};
    struct sigaction xfsz_before_ {};
    struct sigaction pipe_before_ {};
    bool pipe_ignored_ = false;
};

}  // namespace tavix::cli
