#include "platform/audio_out.h"

#include <cstdio>
#include <cstring>

#include "arrange/play.h"
#include "engine/engine.h"
#include "platform/recorder.h"
#include "platform/midi_out.h"
#include "platform/live_effects.h"

namespace tavix {

namespace {

constexpr int kQueuedBuffers = 2;
constexpr uint64_t kRetryIntervalMs = 1000;

}  // namespace

bool AudioOut::open(const std::string& device, std::string& error) {
    if (device_ != 0) return true;
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = kBufferFrames;
    SDL_AudioSpec have{};
    // No format changes allowed: SDL converts to whatever the hardware wants.
    device_ = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 0, &want, &have, 0);
    if (device_ == 0) {
        error = SDL_GetError();
        return false;
    }
    device_name_ = device;
    closing_ = false;
    lost_ = false;
    for (int i = 0; i < kQueuedBuffers; ++i) queue_buffer();
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioOut::queue_buffer() {
    // Until the first song starts the engine would render only silence. Leaving it untouched
    // until then keeps a song played here identical, sample for sample, to an offline render
    // of the same state and time: the pre-roll would otherwise move the delay-line position
    // and the sign of the denormal offset.
    const bool silent = engine_.song_count == 0;
    if (midi_ && !silent && device_ != 0) {
        // Heard after what is queued and the device's own buffer.
        const int64_t frames = SDL_GetQueuedAudioSize(device_) / 4 + kBufferFrames;
        midi_->anchor(engine_.render.samples_rendered, frames * 1000000000 / kSampleRate);
    }
    if (effects_) {
        effects_->render(engine_, silent, buffer_);
    } else if (silent) {
        std::memset(buffer_, 0, kBufferBytes);
    } else {
        render_buffer(engine_, buffer_);
    }
    if (midi_ && !silent) {
        midi_->buffer_done(engine_.render.samples_rendered, !engine_.playing || engine_.paused);
    }
    // What is heard, after the loudness gain and the fade.
    if (recorder_) recorder_->push(buffer_, kBufferFrames);
    SDL_QueueAudio(device_, buffer_, kBufferBytes);  // errors are ignored, as after start-up
    ++buffers_queued_;
}

void AudioOut::service() {
    if (closing_) return;
    if (lost_ || (device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED)) {
        reopen_default();
        return;
    }
    if (device_ == 0) return;
    // After a sleep timer's fade nothing more is queued: what is queued plays out.
    if (effects_ && effects_->finished()) return;
    // A buffer is done when the queue has fallen to one buffer or less.
    for (int i = 0; i < kQueuedBuffers; ++i) {
        if (SDL_GetQueuedAudioSize(device_) > static_cast<Uint32>(kBufferBytes)) break;
        queue_buffer();
    }
}

void AudioOut::device_removed(SDL_AudioDeviceID id) {
    if (id != 0 && id == device_ && !closing_) lost_ = true;
}

void AudioOut::reopen_default() {
    const uint64_t now = SDL_GetTicks64();
    if (lost_ && device_ == 0 && now < retry_at_ms_) return;
    if (device_ != 0) {
        std::fprintf(stderr, "tavix: the audio output %s went away; switching to the default output\n",
                     device_name_.empty() ? "(default)" : ("'" + device_name_ + "'").c_str());
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    lost_ = true;
    std::string error;
    if (open(std::string(), error)) {
        ++reopen_count_;
        retry_at_ms_ = 0;
        return;
    }
    if (retry_at_ms_ == 0) {
        std::fprintf(stderr, "tavix: no audio output could be opened (%s); trying again\n",
                     error.c_str());
    }
    lost_ = true;
    retry_at_ms_ = now + kRetryIntervalMs;
}

void AudioOut::reset() {
    closing_ = true;
    if (device_ != 0) SDL_ClearQueuedAudio(device_);
}

void AudioOut::close() {
    closing_ = true;
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
}

}  // namespace tavix
