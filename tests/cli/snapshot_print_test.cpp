// The printed snapshot, whose events are written as they are played, is the text of the whole
// document laid out at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/snapshot.h"

namespace tavix::cli {
namespace {

std::string printed(const SongInput& in, const SnapshotOptions& options) {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    Output out(f);
    EXPECT_TRUE(print_snapshot(in, options, out));
    std::fclose(f);
    std::string text(data, size);
    std::free(data);
    return text;
}

TEST(SnapshotPrint, IsTheDocumentsOwnLayout) {
    const struct {
        uint32_t state;
        bool tables;
        int sections;
        double events;
    } cases[] = {
        {4294965948u, false, 0, -1.0},
        {4294965948u, false, 0, 12.5},  // events over several buffers and a part buffer
        {1u, false, 2, 0.0},            // a start without events: an empty list
        {7u, true, 3, 1.0},
        {31337u, false, 2, 4.0},
    };
    for (const auto& c : cases) {
        SongInput in;
        in.state = c.state;
        SnapshotOptions options;
        options.tables = c.tables;
        options.sections = c.sections;
        options.events_seconds = c.events;
        const std::string text = printed(in, options);
        EXPECT_TRUE(text == make_snapshot(in, options).dump(2) + "\n")
            << "state " << c.state << ", events " << c.events;
        if (c.events >= 0.0) {
            EXPECT_NE(text.find("\n  \"events\": ["), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace tavix::cli
