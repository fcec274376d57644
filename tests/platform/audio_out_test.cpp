#include "platform/audio_out.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine.h"
#include "engine/transport.h"
#include "platform/audio_devices.h"
#include "support/command.h"

namespace tavix {
namespace {

// The audio subsystem on SDL's dummy driver, which drains about as fast as real time.
class DummyAudio : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(start_audio_driver("dummy", error)) << error;
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

    // Services the output for `ms` milliseconds; false if the queue ever ran dry.
    static bool stream_for(AudioOut& out, int ms) {
        bool never_dry = true;
        const uint64_t end = SDL_GetTicks64() + static_cast<uint64_t>(ms);
        while (SDL_GetTicks64() < end) {
            out.service();
            never_dry = never_dry && SDL_GetQueuedAudioSize(out.device_id()) > 0;
            SDL_Delay(5);
        }
        return never_dry;
    }
};

TEST_F(DummyAudio, SilenceBeforeTheFirstSongLeavesTheEngineUntouched) {
    auto e = make_engine();
    AudioOut out(*e);
    std::string error;
    ASSERT_TRUE(out.open("", error)) << error;
    EXPECT_TRUE(stream_for(out, 300));
    EXPECT_GE(out.buffers_queued(), 3u);
    EXPECT_EQ(e->render.samples_rendered, 0u);
    EXPECT_EQ(e->render.delay_write_pos, 0);
    out.reset();
    out.close();
}

TEST_F(DummyAudio, QueuesTwoBuffersAndRefillsEachConsumedOne) {
    auto e = make_engine();
    start_stop(*e, 0);
    AudioOut out(*e);
    std::string error;
    ASSERT_TRUE(out.open("", error)) << error;
    // Both buffers are rendered and queued before anything has played.
    EXPECT_EQ(out.buffers_queued(), 2u);
    EXPECT_EQ(e->render.samples_rendered, 2u * kBufferFrames);
    EXPECT_EQ(SDL_GetQueuedAudioSize(out.device_id()), 2u * kBufferBytes);

    EXPECT_TRUE(stream_for(out, 600));
    // About 6.5 buffers play in 600 ms; never more than two wait in the queue.
    EXPECT_GE(out.buffers_queued(), 6u);
    EXPECT_LE(out.buffers_queued(), 12u);
    EXPECT_LE(SDL_GetQueuedAudioSize(out.device_id()), 2u * kBufferBytes);
    // The music advances by the buffers rendered, not by the clock.
    EXPECT_EQ(e->render.samples_rendered, out.buffers_queued() * kBufferFrames);

    out.reset();
    const uint64_t after_reset = out.buffers_queued();
    stream_for(out, 200);
    EXPECT_EQ(out.buffers_queued(), after_reset);  // closing: nothing is refilled
}

TEST_F(DummyAudio, LostDeviceIsReplacedByTheDefaultAndStreamingGoesOn) {
    // Two ways a device goes: the platform's removal event, and the device closing under us.
    for (bool by_event : {true, false}) {
        SCOPED_TRACE(by_event ? "removal event" : "device closed");
        auto e = make_engine();
        start_stop(*e, 0);
        AudioOut out(*e);
        std::string error;
        ASSERT_TRUE(out.open(output_device_names().at(0), error)) << error;
        stream_for(out, 150);
        const SDL_AudioDeviceID first = out.device_id();
        if (by_event) {
            out.device_removed(first);
        } else {
            SDL_CloseAudioDevice(first);
        }
        const uint64_t before = out.buffers_queued();
        out.service();
        EXPECT_EQ(out.reopen_count(), 1);
        ASSERT_TRUE(out.is_open());
        EXPECT_EQ(out.buffers_queued(), before + 2);  // the new device starts with two buffers
        EXPECT_TRUE(stream_for(out, 300));
        EXPECT_GT(out.buffers_queued(), before + 3);
        EXPECT_EQ(e->render.samples_rendered, out.buffers_queued() * kBufferFrames);
    }
}

TEST_F(DummyAudio, DeviceNamesAreCheckedAgainstTheDriversList) {
    const auto names = output_device_names();
    ASSERT_FALSE(names.empty());
    std::string error;
    EXPECT_TRUE(check_output_device(names[0], error));
    EXPECT_FALSE(check_output_device("no such output", error));
    EXPECT_NE(error.find("'no such output'"), std::string::npos);
    EXPECT_NE(error.find(names[0]), std::string::npos);
}

TEST(PlayerCommand, DeviceChoiceAndStartUpFailures) {
    const std::string tavix = TAVIX_BINARY;
    struct Case {
        std::string args;
        int status;
        std::vector<std::string> out_has, err_has;
    };
    const std::vector<Case> cases = {
        {"devices --audio-driver dummy", 0,
         {"audio drivers", "* dummy", "* System audio output device"}, {}},
        {"devices --audio-driver disk", 0, {"* disk"}, {}},
        {"--audio-driver dummy --device 'no such output'", 2, {},
         {"unknown audio device 'no such output'", "System audio output device"}},
        {"--audio-driver nonesuch", 2, {}, {"unknown audio driver 'nonesuch'", "'dummy'"}},
        {"devices --audio-driver nonesuch", 2, {}, {"unknown audio driver"}},
        // A window that cannot be made ends the program with a failure status.
        {"--audio-driver dummy", 1, {}, {"Window Registration Failed!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // No display: an unknown name must end the program before any window is wanted.
        const auto r = test::run_command("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 " +
                                         tavix + " " + c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string& s : c.out_has) EXPECT_NE(r.out.find(s), std::string::npos) << r.out;
        for (const std::string& s : c.err_has) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
        if (c.status != 0) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

}  // namespace
}  // namespace tavix
