/*
 * Runs the docgen program as a child process on small TOML sources and checks its exit status, the
 * C++ it writes and its error text. The fixture gives each test a temporary folder and removes it
 * afterwards. The child's standard error goes to a file there, which is read back the same way as
 * the generated code.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the generator without a shell; answers its exit status.
int runDocgen(const std::vector<std::string>& args, const fs::path& errors)
{
    const std::string program = std::string(VANTREL_BINARY_DIR) + "/docgen";
    // Holds borrowed pointers into program and args, which both outlive the execv call; the
    // closing null marks the end of the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen(errors.c_str(), "w", stderr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Docgen : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("docgen-test-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

TEST_F(Docgen, StartsANewPoolWhenAStringWouldNotFitAndSharesEqualStrings)
{
    const fs::path source = dir / "big.toml";
    {
        // The inner scope closes the stream, so the whole source is on disk before the child reads
        // it.
        std::ofstream out(source, std::ios::binary);
        out << "a = \"" << std::string(25000, 'a') << "\"\n";
        out << "b = \"" << std::string(25000, 'b') << "\"\n";
        out << "c = \"" << std::string(25000, 'c') << "\"\n";
        out << "d = \"" << std::string(25000, 'a') << "\"\n";
    }
    const fs::path out = dir / "big.cpp";
    ASSERT_EQ(runDocgen({"document", out.string(), "test::docs", "text::big", source.string()}, dir / "err"), 0);
    const std::string code = slurp(out);
    EXPECT_NE(code.find("namespace test::docs::text {"), std::string::npos);
    // Pool 0 takes a's key at 0 and text at 1, b's at 25001 and 25002, and c's key at 50002. The
    // text of c opens pool 1 and fills 0 to 24999, so d's key lands at 25000.
    EXPECT_NE(code.find("const char p1[]"), std::string::npos);
    EXPECT_EQ(code.find("const char p2[]"), std::string::npos);
    EXPECT_NE(code.find("big_data::pools, 2}"), std::string::npos);
    // Node 4 (d) shares the text of node 1 (a): pool 0, offset 1; its key went into pool 1.
    EXPECT_NE(code.find("{0, 0, 0, 0, 0, 0LL, {1, 25000, 1}, {0, 1, 25000}"), std::string::npos);
}

TEST_F(Docgen, NamesTheFileAndThePlaceOfABadSource)
{
    const fs::path source = dir / "bad.toml";
    std::ofstream(source) << "a = 1\na = 2\n";
    EXPECT_NE(runDocgen({"document", (dir / "bad.cpp").string(), "n", "bad", source.string()}, dir / "err"), 0);
    EXPECT_NE(slurp(dir / "err").find("bad.toml:2:1: DuplicateKey"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "bad.cpp"));
    EXPECT_NE(runDocgen({"document", (dir / "x.cpp").string(), "n", "x", (dir / "missing.toml").string()}, dir / "err"),
              0);
    // The second run reopened err for writing from the start, so this message can't come from the
    // first.
    EXPECT_NE(slurp(dir / "err").find("missing.toml: cannot open the file"), std::string::npos);
}
