// export-samples as a user meets it: the name it prints, names shared by different states, and
// a file system that cannot take the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/command.h"

namespace tavix {
namespace {

namespace fs = std::filesystem;

class ExportSamplesCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tavix-export-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string export_command(const std::string& state, const std::string& dir) const {
        return std::string(TAVIX_BINARY) + " export-samples --state " + state + " --dir " + dir;
    }

    std::string dir_;
};

// States 42 and 83 both end their composition on a state whose name is "  -10352.wav".
TEST_F(ExportSamplesCommand, StatesSharingANameGiveTwoFiles) {
    const auto first = test::run_command(export_command("42", dir_));
    const auto second = test::run_command(export_command("83", dir_));
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(first.out, dir_ + "/  -10352.wav\n");
    EXPECT_EQ(second.out, dir_ + "/  -10352-2.wav\n");
    const std::string a = test::read_file(dir_ + "/  -10352.wav");
    const std::string b = test::read_file(dir_ + "/  -10352-2.wav");
    EXPECT_EQ(a.size(), 360492u);
    EXPECT_EQ(b.size(), 360492u);
    EXPECT_FALSE(a == b) << "two songs, two sets of tables";
    // Each file is the one its state writes alone.
    const std::string alone = dir_ + "/alone";
    fs::create_directory(alone);
    ASSERT_EQ(test::run_command(export_command("42", alone)).status, 0);
    EXPECT_TRUE(test::read_file(alone + "/  -10352.wav") == a) << "the first file was rewritten";
}

// A file size limit fails the write part way, as a full disk does; a tiny tmpfs in a mount
// namespace of its own is a full disk (where user namespaces are allowed). Either way the
// partial file is removed and the one line of error gives the reason.
TEST_F(ExportSamplesCommand, AFileThatDoesNotFitIsRemovedWithTheReason) {
    const std::string limited = dir_ + "/limited", small = dir_ + "/small";
    fs::create_directory(limited);
    fs::create_directory(small);
    const std::string mount = "mount -t tmpfs -o size=64k tmpfs " + small;
    // The listing after the export shows what it left in the directory.
    auto then_list = [&](const std::string& dir) {
        return export_command("5", dir) + "; s=$?; ls -A " + dir + "; exit $s";
    };
    struct Case {
        const char* what;
        std::string command;
        const char* reason;
    };
    const Case cases[] = {
        {"file size limit", "(ulimit -f 64 && trap '' XFSZ && " + then_list(limited) + ")",
         "File too large"},
        {"full tmpfs", "unshare -r -m sh -c '" + mount + " && " + then_list(small) + "'",
         "No space left on device"},
    };
    const bool have_namespace =
        test::run_command("unshare -r -m sh -c '" + mount + "'").status == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.command.rfind("unshare", 0) == 0 && !have_namespace) {
            std::printf("note: no mount namespace here; the tmpfs case is left out\n");
            continue;
        }
        const auto r = test::run_command(c.command);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "") << "printed a name, or left a file";
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.err.rfind("tavix export-samples: writing '", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace tavix
