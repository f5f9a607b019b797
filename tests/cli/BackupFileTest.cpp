// Files that are no backup, however hostile: restore and diff refuse them with exit status 2,
// naming the file and what is wrong with it, and send nothing to the display.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "sim/InProcessLine.h"
#include "support/Environment.h"
#include "support/LinkState.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A good backup, compact: "version":1, "blocks":{"master line":{"start":4003,...
std::string Backup() {
    std::ifstream in(std::string(HT527X_TEST_DATA) + "/backup-v1.json");
    // Parsing and dumping again drops the file's own spacing and keeps its key order, so Replaced
    // can look for compact pieces such as "start":4003 however the data file is laid out.
    return Json::parse(in).dump();
}

// The backup as `change` leaves it.
std::string Changed(const std::function<void(Json&)>& change) {
    // The change works on the parsed value, so the result is always well-formed JSON with each key
    // once. Duplicate keys and runaway nesting have to be made in the text, by Replaced.
    Json json = Json::parse(Backup());
    change(json);
    return json.dump();
}

// The backup with the first `from` in its text replaced by `to`.
std::string Replaced(const std::string& from, const std::string& to) {
    std::string text = Backup();
    const std::size_t at = text.find(from);
    // A piece that is not found fails the test here, but an EXPECT does not stop it: the unchanged
    // backup is returned and the caller goes on with it.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Runs the command line in this process against a simulated display, with its own directory for
// the files. Each test gets a fresh fixture, so registers set by one test are not seen by the
// next.
class BackupFileTest : public ::testing::Test {
  protected:
    BackupFileTest() {
        sim::InstallInProcessLine(display);
        testsupport::SetEnv("HT527X_COM1", "sim");
        testsupport::ResetLinkState();
        fs::create_directories(dir);
    }
    // The body runs before the members are destroyed, so the line is taken away while the display
    // it was installed with still exists.
    ~BackupFileTest() override {
        testsupport::ResetLinkState();
        testsupport::UnsetEnv("HT527X_COM1");
        sim::RemoveInProcessLine();
        fs::remove_all(dir);
    }

    // Empties err first, so a message checked after a call comes from that call alone. out is not
    // emptied: it gathers the output of every call in a test.
    int Run(const std::string& command, const std::string& file) {
        const char* argv[] = {"ht527x-cli", command.c_str(), file.c_str()};
        err.str("");
        return cli::Run(3, argv, out, err);
    }

    platform::VirtualClock clock;
    // Declared after clock because it is built from it; members are destroyed in reverse order, so
    // it also goes first.
    platform::ScopedClock useClock{clock};
    sim::Display display;
    std::ostringstream out, err;
    // The process id keeps test programs running at the same time out of each other's directory.
    // Tests within one process use the same path in turn, each removing it at its end.
    const fs::path dir =
        fs::temp_directory_path() / ("ht527x-backup-file-" + std::to_string(platform::ThisProcessId()));
};

TEST_F(BackupFileTest, AFileNoBackupCouldBeIsRefusedByNameAndNothingIsSent) {
#ifndef _WIN32
    // Nothing ever opens the writing end, so an ordinary blocking open for reading would hang
    // here; the refusal has to come without one.
    const std::string fifo = (dir / "fifo.json").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
#endif
    constexpr std::size_t kMB = 1024 * 1024;
    // Puts a value in place of the block's first register. The block starts at 4025, so index 0 is
    // the register 4025 that the messages name.
    const auto registers = [](Json value) {
        return Changed([&](Json& j) { j["blocks"]["brightness"]["registers"][0] = value; });
    };
    // Sets one field in words and leaves the registers as they are. A name the block does not have
    // is added as a new key, which is how the misspelt "day brightnes" gets in.
    const auto words = [](const std::string& field, Json value) {
        return Changed([&](Json& j) { j["blocks"]["brightness"]["fields"][field] = value; });
    };
    struct Case {
        std::string file;                    // as restore and diff are given it
        // No content means nothing is written, so none.json does not exist; an empty string still
        // creates a file, of length 0.
        std::optional<std::string> content;  // written to it first, when there is any
        // Looked for as a part of the message, so a case may give just the telling end, such as
        // "not 1.9".
        std::string problem;                 // what the refusal says
    };
    // The path expected for deep.json follows from the limit: the top level, "blocks", "master
    // line" and "registers" are levels 1 to 4, so the fifth [0] is level 9, the first one over 8.
    const std::vector<Case> cases = {
        {dir.string(), std::nullopt, "is a directory, not a backup file"},
#ifdef _WIN32
        {"\\\\.\\NUL", std::nullopt, "is a device, not a backup file"},
#else
        {"/dev/null", std::nullopt, "is a character device, not a backup file"},
        {fifo, std::nullopt, "is a pipe, not a backup file"},
#endif
        {"none.json", std::nullopt, "cannot read"},
        // Good JSON but for its size: refused unread.
        {"large.json", Backup() + std::string(kMB, ' '), "is over 1 MB"},
        {"deep.json",
         Replaced("\"registers\":[10",
                  "\"registers\":[" + std::string(100000, '[') + std::string(100000, ']') + ",10"),
         "nests deeper than a backup (over 8 levels) at "
         "\"blocks\".\"master line\".\"registers\"[0][0][0][0][0]"},
        {"deep-list.json", std::string(100000, '['), "nests deeper than a backup"},
        {"twice-top.json", Replaced("\"version\":1", "\"version\":1,\"version\":1"),
         "holds the key \"version\" twice at its top level"},
        {"twice-block.json", Replaced("\"start\":4003", "\"start\":4003,\"start\":4003"),
         "holds the key \"start\" twice in \"blocks\".\"master line\""},
        {"twice-field.json", Replaced("\"fields\":{", "\"fields\":{\"speed\":\"1\","),
         "holds the key \"speed\" twice in \"blocks\".\"master line\".\"fields\""},
        {"empty.json", "", "is no JSON file: parse error at line 1, column 1"},
        {"cut.json", Backup().substr(0, 100), "is no JSON file"},
        {"list.json", "[]", "is no backup of this tool"},
        {"format.json", Changed([](Json& j) { j["format"] = 1; }), "is no backup of this tool"},
        {"version-text.json", Changed([](Json& j) { j["version"] = "1"; }),
         "\"version\" must be a whole number from 1, not \"1\""},
        {"version-bool.json", Changed([](Json& j) { j["version"] = true; }), "not true"},
        {"version-float.json", Changed([](Json& j) { j["version"] = 1.9; }), "not 1.9"},
        {"version-0.json", Changed([](Json& j) { j["version"] = 0; }), "not 0"},
        {"version-none.json", Changed([](Json& j) { j.erase("version"); }),
         "\"version\" is missing (it must be a whole number from 1)"},
        {"blocks.json", Changed([](Json& j) {
             // The JSON library makes a list of these braces, not an object, hence "a list of 2"
             // in the message.
             j["blocks"] = {1, 2};
         }),
         "\"blocks\" must be an object of blocks, not a list of 2"},
        {"block.json", Changed([](Json& j) { j["blocks"]["brightness"] = 5; }),
         "block \"brightness\" must be an object with \"start\" and \"registers\", not 5"},
        {"start-text.json", Changed([](Json& j) { j["blocks"]["brightness"]["start"] = "4025"; }),
         "block \"brightness\": \"start\" must be 4025, not \"4025\""},
        {"start-float.json", Changed([](Json& j) { j["blocks"]["brightness"]["start"] = 4025.7; }),
         "\"start\" must be 4025, not 4025.7"},
        {"start-none.json", Changed([](Json& j) { j["blocks"]["brightness"].erase("start"); }),
         "\"start\" is missing"},
        {"registers-text.json",
         Changed([](Json& j) { j["blocks"]["brightness"]["registers"] = "80"; }),
         "\"registers\" must be a list of 4 values, not \"80\""},
        {"registers-3.json",
         Changed([](Json& j) { j["blocks"]["brightness"]["registers"].erase(0); }),
         "\"registers\" must be a list of 4 values, not a list of 3"},
        {"register-float.json", registers(80.5), "register 4025 holds 80.5, not 0 .. 65535"},
        {"register-bool.json", registers(true), "register 4025 holds true"},
        {"register-text.json", registers("80"), "register 4025 holds \"80\""},
        {"register-negative.json", registers(-1), "register 4025 holds -1"},
        {"register-list.json", registers(Json::array({80})), "register 4025 holds a list of 1"},
        {"register-wide.json", registers(65536), "register 4025 holds 65536"},
        // Words and registers side by side must say the same.
        {"word-edited.json", words("day brightness", "55"),
         "block \"brightness\": field \"day brightness\" is \"55\" in words but \"80\" in "
         "\"registers\" (register 4025 holds 80)"},
        {"word-unknown.json", words("day brightnes", "80"),
         "block \"brightness\": \"day brightnes\" is no field of the block"},
        {"word-nonsense.json", words("day from", "half past six"),
         "block \"brightness\": field \"day from\": \"half past six\" is no value of it"},
        {"word-list.json", words("day brightness", Json::array({80})),
         "field \"day brightness\" must be its value in words, not a list of 1"},
        {"words-missing.json", Changed([](Json& j) {
             j["blocks"]["brightness"].erase("registers");
             j["blocks"]["brightness"]["fields"].erase("night from");
         }),
         "field \"night from\" is missing (a block without \"registers\" needs every field in "
         "words)"},
        {"words-window.json", Changed([](Json& j) {
             // With the registers kept, 101 would also disagree with the 80 in them, as 55 does in
             // word-edited.json. Without them the window's range is what is left to refuse it.
             j["blocks"]["brightness"].erase("registers");
             j["blocks"]["brightness"]["fields"]["day brightness"] = "101";
         }),
         "field \"day brightness\": \"101\" is not a value its window takes"},
    };
    for (const Case& c : cases) {
        // The names in the table are never empty, so front() is valid. A Windows path with a drive
        // letter is not caught here, but joining an absolute path to dir gives that path
        // unchanged.
        const bool whole = c.file.front() == '/' || c.file.front() == '\\';  // a path from the root
        const std::string file = whole ? c.file : (dir / c.file).string();
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before the command reads it.
        if (c.content) std::ofstream(file) << *c.content;
        for (const char* command : {"restore", "diff"}) {
            EXPECT_EQ(Run(command, file), cli::kBadInput) << command << " " << c.file;
            EXPECT_NE(err.str().find(file), std::string::npos) << err.str();
            EXPECT_NE(err.str().find(c.problem), std::string::npos)
                << command << " " << c.file << ": " << err.str();
        }
    }
    // Counted once for all cases and both commands: even diff, which has to read the display to
    // compare, may not ask it anything before the file is accepted.
    EXPECT_EQ(display.RequestsServed(), 0);
}

// A block may be given in words alone, as an operator writes it by hand; words that say what
// the registers say in other figures ("080", a float's shorter text) agree with them.
TEST_F(BackupFileTest, WordsAloneRestoreAndWordsThatAgreeAreTaken) {
    const std::string file = (dir / "words.json").string();
    std::ofstream(file) << Changed([](Json& j) {
        for (auto& [key, block] : j["blocks"].items()) {
            block.erase("registers");
            // Without "start" as well, the block's name alone has to tell which registers the
            // words belong to.
            block.erase("start");
        }
        j["blocks"]["brightness"]["fields"]["day brightness"] = "55";
        j["blocks"]["brightness"]["fields"]["night from"] = "21:45";
    });
    ASSERT_EQ(Run("restore", file), cli::kOk) << err.str();
    EXPECT_EQ(display.Register(4025), 55u);
    // The time is held as hours times 100 plus minutes: 21:45 becomes 21 * 100 + 45 = 2145.
    EXPECT_EQ(display.Register(4028), 2145u);
    EXPECT_EQ(Run("diff", file), cli::kOk) << err.str() << out.str();
    // out still holds what restore printed, so the phrase is searched for rather than compared
    // with the whole output.
    EXPECT_NE(out.str().find("no differences"), std::string::npos) << out.str();

    const std::string same = (dir / "same.json").string();
    // The registers stay in this file, so each changed word is checked against its number: "080"
    // against 80, a JSON number in place of a string, and "10.0" for a float.
    std::ofstream(same) << Changed([](Json& j) {
        j["blocks"]["brightness"]["fields"]["day brightness"] = "080";
        j["blocks"]["brightness"]["fields"]["night brightness"] = 20;
        j["blocks"]["alarm values"]["fields"]["line 1 alarm value 1"] = "10.0";
    });
    EXPECT_EQ(Run("restore", same), cli::kOk) << err.str();
    // The first restore left 55 here, so 80 shows that the second one really wrote.
    EXPECT_EQ(display.Register(4025), 80u);
}

TEST_F(BackupFileTest, ABackupOfExactly1MBIsRead) {
    const std::string file = (dir / "padded.json").string();
    const std::string text = Backup();
    // Spaces after the JSON value are allowed, so the padding changes only the size. The backup
    // itself must be shorter than 1 MB, or the unsigned subtraction would wrap round.
    std::ofstream(file) << text << std::string(1024 * 1024 - text.size(), ' ');
    ASSERT_EQ(fs::file_size(file), 1024u * 1024u);
    // A value other than the backup's 80, so the last check can pass only if the restore wrote the
    // register.
    display.SetRegister(4025, 55);
    EXPECT_EQ(Run("restore", file), cli::kOk) << err.str();
    EXPECT_EQ(display.Register(4025), 80u);
}

}  // namespace
