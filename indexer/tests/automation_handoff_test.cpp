#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "kelu/indexer/cli.hpp"
#include "kelu/test_support/temp_tree_fixture.hpp"

namespace kelu::indexer {
namespace {

using test_support::TempTreeFixture;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

Outcome run(const std::vector<std::string>& words) {
    std::ostringstream out, err;
    Outcome r;
    r.status = indexer_main(words, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string capabilities_json =
    R"({"schemaVersion":1,"tool":"kelu-indexer","version":"0.1.0","formats":["json","qxt","auto"],)"
    R"("commands":["capabilities","data encode","data decode","data stats","build","watch",)"
    R"("search","bench"],"maximumBytes":67108864,"dataCommandsReadOnly":true,)"
    R"("mediaCommandsReadOnly":true})"
    "\n";

using AutomationHandoff = TempTreeFixture;

TEST_F(AutomationHandoff, AutomationCommandsComeBeforeTheIndexersOwn) {
    Outcome r = run({"kelu-indexer", "capabilities"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, capabilities_json);
    EXPECT_EQ(r.err, "");

    // The arguments reach the automation layer before they must be text.
    file("in\xFF.json", "{\"a\": [true, null]}");
    r = run({"kelu-indexer", "data", "decode", path("in\xFF.json"), "\xFE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              R"({"schemaVersion":1,"status":"error","message":"Usage: data encode|decode|stats )"
              R"(FILE|- [--format json|qxt|auto]"})"
              "\n");
    r = run({"kelu-indexer", "data", "decode", path("in\xFF.json")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"a\":[true,null]}\n");

    r = run({"kelu-indexer", "Capabilities"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, usage_text());
}

// The program itself, with its standard streams on files.
class Program : public TempTreeFixture {
protected:
    void SetUp() override {
        TempTreeFixture::SetUp();
        if (::access(program.c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
    }

    // Runs the program with `input` as standard input, or the file at
    // input_path when one is given.
    Outcome spawn(const std::vector<std::string>& args, const std::string& input,
                  const std::string& output_path = "", const std::string& input_path = "") {
        if (input_path.empty()) file("stdin", input);
        const std::string in_path = input_path.empty() ? path("stdin") : input_path;
        const std::string out_path = output_path.empty() ? path("stdout") : output_path;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, path("stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> words = args;
        words.insert(words.begin(), program);
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        Outcome r;
        if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        if (output_path.empty()) r.out = read_whole(out_path);
        r.err = read_whole(path("stderr"));
        return r;
    }

    const std::string program = std::string(KELU_BINARY_DIR) + "/indexer/kelu-indexer";
};

TEST_F(Program, DataCommandsReadStandardInput) {
    const Outcome r = spawn({"data", "decode", "-"}, "QXT profile=generic\nb[2]: 1,-2\na=x\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"b\":[1,-2],\"a\":\"x\"}\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Program, AnUnreadableStandardInputIsReported) {
    dir("folder");
    const Outcome r = spawn({"data", "stats", "-"}, "", "", path("folder"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "{\"schemaVersion\":1,\"status\":\"error\",\"message\":\"read standard input: "
              "Is a directory (os error 21)\"}\n");
}

TEST_F(Program, AFullStandardOutputIsReported) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const Outcome r = spawn({"capabilities"}, "", "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "{\"schemaVersion\":1,\"status\":\"error\",\"message\":\"write to standard "
              "output: No space left on device (os error 28)\"}\n");
}

}  // namespace
}  // namespace kelu::indexer
