// One version, set in project() of CMakeLists.txt, and everything that names
// it: both programs' --version, the man pages, the READMEs' package and zip
// names, the changelog's newest section and the Debian changelog's entry.

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/Board.h"

namespace vantelos::testing {
namespace {

std::string firstMatch(const std::string& text, const std::regex& pattern, const char* what) {
    std::smatch found;
    if (!std::regex_search(text, found, pattern)) {
        ADD_FAILURE() << "no " << what;
        return {};
    }
    return found[1].str();
}

TEST(VersionTest, EverythingNamesTheVersionOfProject) {
    const std::string version =
        firstMatch(sourceText("CMakeLists.txt"),
                   std::regex(R"(project\(vantelos VERSION ([0-9.]+))"), "version in project()");
    ASSERT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+)"))) << version;

    TempBoard board;
    EXPECT_EQ(runProgram(board.root(), {"--version"}).output, "vantelos " + version + "\r\n");
    EXPECT_EQ(runShow(board.root(), {"--version"}).output, "vantelos-show " + version + "\n");

    for (const char* page : {"man/vantelos.1", "man/vantelos-show.1"}) {
        EXPECT_EQ(firstMatch(sourceText(page), std::regex(R"(\n\.Os VANTELOS (\S+)\n)"), ".Os"),
                  version)
            << page;
    }
    // Every version that a document gives for the programs or their
    // packages: "vantelos 1.1.0", vantelos_1.1.0-1_amd64.deb,
    // vantelos-1.1.0-win64.zip.
    const std::regex named(R"(vantelos(?:-show)?[ _-](\d+\.\d+\.\d+))");
    for (const char* document : {"README.md", "packaging/windows/README.txt", "man/vantelos.1"}) {
        const std::string text = sourceText(document);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), named);
             it != std::sregex_iterator(); ++it) {
            EXPECT_EQ((*it)[1].str(), version) << document << ": " << (*it)[0].str();
        }
    }
    EXPECT_EQ(firstMatch(sourceText("CHANGELOG.md"), std::regex(R"(\n## ([^\n]*)\n)"),
                         "section in CHANGELOG.md")
                  .substr(0, version.size() + 2),
              version + " (")
        << "the newest section is this version, dated";
    EXPECT_TRUE(std::regex_search(sourceText("CHANGELOG.md"),
                                  std::regex("\n## " + version + R"( \(\d{4}-\d\d-\d\d\)\n)")));
    EXPECT_EQ(firstMatch(sourceText("packaging/debian/changelog"),
                         std::regex(R"(^vantelos \(([^)]*)\) )"), "Debian changelog entry"),
              version + "-1");
}

}  // namespace
}  // namespace vantelos::testing
