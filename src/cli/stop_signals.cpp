/*
 * Turns the first stop request into a flag for a render to poll, by saving the old signal actions
 * in the constructor and putting them back in the destructor.
 */
#include "cli/stop_signals.h"

namespace tavix::cli {

volatile std::sig_atomic_t stop_signal = 0;

namespace {

extern "C" void note_stop_signal(int signal) {
    if (stop_signal == 0) stop_signal = signal;
}

struct sigaction ignoring() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return ignore;
}

}  // namespace

const char* signal_name(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

StopSignals::StopSignals(bool ignore_pipe) : pipe_ignored_(ignore_pipe) {
    // Cleared before the catcher goes in, so a signal arriving during the setup is kept.
    stop_signal = 0;
    struct sigaction catcher {};
    catcher.sa_handler = note_stop_signal;
    sigemptyset(&catcher.sa_mask);
    // SA_RESETHAND restores the default action as the handler is entered, which is what makes a
    // second signal of a kind fatal; SA_RESTART lets many interrupted system calls resume instead
    // of failing with EINTR.
    catcher.sa_flags = SA_RESTART | SA_RESETHAND;
    for (size_t i = 0; i < kCount; ++i) {
        // A null new action reads the current one without changing it.
        sigaction(kSignals[i], nullptr, &before_[i]);
        caught_[i] = before_[i].sa_handler != SIG_IGN;
        if (caught_[i]) sigaction(kSignals[i], &catcher, nullptr);
    }
    const struct sigaction ignore = ignoring();
    sigaction(SIGXFSZ, &ignore, &xfsz_before_);
    if (pipe_ignored_) sigaction(SIGPIPE, &ignore, &pipe_before_);
}

StopSignals::~StopSignals() {
    for (size_t i = 0; i < kCount; ++i) {
        if (caught_[i]) sigaction(kSignals[i], &before_[i], nullptr);
    }
    sigaction(SIGXFSZ, &xfsz_before_, nullptr);
    if (pipe_ignored_) sigaction(SIGPIPE, &pipe_before_, nullptr);
}

}  // namespace tavix::cli
