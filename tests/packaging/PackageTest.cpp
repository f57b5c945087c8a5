// The Debian package as scripts/package builds it, checked without installing it: its
// declared dependencies, its files, and the desktop files and manual page in it.
#include "support/Program.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

using testsupport::ProgramResult;
using testsupport::runProgram;

namespace {

// The expected icon paths and the pixel check both loop over this list, so the sizes are kept in
// one place: 48 stands for the folder 48x48 and for an image of 48 by 48 pixels.
const int IconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// One package for the whole suite: built with CPack into a temporary folder and unpacked there.
class Package : public testing::Test {
protected:
    // gtest calls this once, before the first test of the suite. An ASSERT here leaves this
    // function only, and s_deb is set only after the build gave exactly one package, so SetUp can
    // tell from it whether there is something to test.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        const ProgramResult cpack = runProgram(CPACK_COMMAND, {"--config", CPACK_CONFIG, "-B", dir()});
        ASSERT_EQ(cpack.exitCode, 0) << cpack.out << cpack.err;
        const QStringList debs = QDir(QString::fromStdString(dir())).entryList({"*.deb"});
        // The folder is fresh, so what is found there comes from this run, and first() below needs
        // the list not to be empty.
        ASSERT_EQ(debs.size(), 1) << cpack.out;
        s_deb = dir() + "/" + debs.first().toStdString();
        // Extracting with -x neither runs package scripts nor registers anything with dpkg.
        const ProgramResult unpack = runProgram("dpkg-deb", {"-x", s_deb, dir() + "/root"});
        ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
    }
    static void TearDownTestSuite()
    {
        // The destructor removes the folder with the package and the unpacked tree in it.
        delete s_dir;
        s_dir = nullptr;
    }
    // Ends each test with a clear message when the build failed; gtest skips the test body after a
    // fatal failure in SetUp.
    void SetUp() override
    {
        if (s_deb.empty())
            GTEST_FAIL() << "no package was built";
    }

    static std::string dir() { return s_dir->path().toStdString(); }
    static std::string root() { return dir() + "/root"; }
    // dpkg-deb indents the control fields by one blank, so the pattern ties the name to the start
    // of a line. From "\n Section: database" it returns "database", and for an absent field an
    // empty string, which then fails the comparison. The name goes into the pattern unescaped.
    static std::string field(const std::string& info, const std::string& name)
    {
        std::smatch m;
        const std::regex line("\n " + name + ": ([^\n]*)");
        return std::regex_search(info, m, line) ? std::string(m[1]) : std::string();
    }

    // Static because gtest makes a new fixture object for each test, while the package is built
    // once.
    static QTemporaryDir* s_dir;
    static std::string s_deb;
};
QTemporaryDir* Package::s_dir = nullptr;
std::string Package::s_deb;

} // namespace

TEST_F(Package, DeclaresTheRuntimePackagesItNeeds)
{
    const ProgramResult info = runProgram("dpkg-deb", {"--info", s_deb});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(field(info.out, "Package"), "vigilo");
    EXPECT_EQ(field(info.out, "Version"), VIGILO_VERSION);
    EXPECT_EQ(field(info.out, "Architecture"), trimmed(runProgram("dpkg", {"--print-architecture"}).out));
    EXPECT_EQ(field(info.out, "Section"), "database");

    std::set<std::string> depends;
    const std::string line = field(info.out, "Depends");
    // Takes a name at the start of the line or after ", " and stops at the first character a name
    // cannot hold, which drops version conditions: "libc6 (>= 2), libfbclient2" gives libc6 and
    // libfbclient2.
    const std::regex name("(?:^|, )([a-z0-9.+-]+)");
    for (std::sregex_iterator it(line.begin(), line.end(), name), end; it != end; ++it)
        depends.insert((*it)[1]);
    for (const char* needed : {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                               "libqt6printsupport6", "libfbclient2"})
        EXPECT_TRUE(depends.count(needed)) << needed << " is missing in: " << line;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the name is left open.
    EXPECT_TRUE(std::any_of(depends.begin(), depends.end(),
                            [](const std::string& d) { return d.rfind("libqscintilla2-qt6-", 0) == 0; }))
        << line;
    // The length is tested first because size() - 4 is unsigned and would wrap round for a shorter
    // name, making substr throw.
    for (const std::string& d : depends)
        EXPECT_FALSE(d.size() > 4 && d.substr(d.size() - 4) == "-dev") << d << " is a development package";
}

TEST_F(Package, HoldsTheProgramsAndTheirDesktopFilesAndNothingElse)
{
    const ProgramResult contents = runProgram("dpkg-deb", {"--contents", s_deb});
    ASSERT_EQ(contents.exitCode, 0) << contents.err;
    std::set<std::string> files;
    std::istringstream lines(contents.out);
    for (std::string line; std::getline(lines, line);) {
        // A listing line starts with the mode, and "d" there marks a folder; folders are not
        // compared.
        if (line.empty() || line[0] == 'd')
            continue;
        // The mode fills columns 0 to 9, so the owner and group follow at 10.
        EXPECT_EQ(line.find(" root/root "), 10u) << line;
        if (line.find("/usr/bin/") != std::string::npos) {
            EXPECT_EQ(line.substr(0, 10), "-rwxr-xr-x") << line;
        }
        // Keeps the path from the slash on: "./usr/bin/vigilo" becomes "/usr/bin/vigilo".
        files.insert(line.substr(line.find("./") + 1));
    }
    std::set<std::string> expected = {
        "/usr/bin/vigilo",
        "/usr/bin/vigilo-cli",
        "/usr/share/applications/" VIGILO_APP_ID ".desktop",
        "/usr/share/metainfo/" VIGILO_APP_ID ".metainfo.xml",
        "/usr/share/man/man1/vigilo-cli.1.gz",
        "/usr/share/bash-completion/completions/vigilo-cli",
        "/usr/lib/systemd/system/vigilo-exporter.service",
        "/usr/share/vigilo/vigilo-exporter.default",
        "/usr/share/vigilo/vigilo-firebird.rules.yml",
    };
    for (int size : IconSizes)
        expected.insert("/usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size)
                        + "/apps/" VIGILO_APP_ID ".png");
    // Comparing whole sets fails on an extra file as well as on a missing one.
    EXPECT_EQ(files, expected);

    for (int size : IconSizes) {
        const QImage icon(QString::fromStdString(root() + "/usr/share/icons/hicolor/" + std::to_string(size) + "x"
                                                 + std::to_string(size) + "/apps/" VIGILO_APP_ID ".png"));
        // An image that cannot be loaded has the size 0 by 0, so this also catches an unreadable
        // icon.
        EXPECT_EQ(icon.size(), QSize(size, size));
    }
}

TEST_F(Package, DesktopEntryAndMetainfoValidate)
{
    const std::string desktop = root() + "/usr/share/applications/" VIGILO_APP_ID ".desktop";
    const std::string metainfo = root() + "/usr/share/metainfo/" VIGILO_APP_ID ".metainfo.xml";
    const ProgramResult entry = runProgram("desktop-file-validate", {desktop});
    EXPECT_EQ(entry.exitCode, 0);
    EXPECT_EQ(entry.out + entry.err, "");  // not even hints
    const ProgramResult appstream = runProgram("appstreamcli", {"validate", "--no-net", "--pedantic", metainfo});
    EXPECT_EQ(appstream.exitCode, 0) << appstream.out;
    EXPECT_EQ(appstream.out.find("\nW:"), std::string::npos) << appstream.out;

    // What the validators do not check: the entry starts the installed program, with the
    // installed icon, and the metainfo names the entry.
    const std::string text = testsupport::fileText(desktop);
    // The line breaks on both sides pin the whole line; "Exec=vigilo-cli" or "TryExec=vigilo"
    // would not match.
    EXPECT_NE(text.find("\nExec=vigilo\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=" VIGILO_APP_ID "\n"), std::string::npos);
    EXPECT_NE(text.find("\nCategories=Development;Database;\n"), std::string::npos);
    EXPECT_NE(testsupport::fileText(metainfo).find("<launchable type=\"desktop-id\">" VIGILO_APP_ID ".desktop</launchable>"),
              std::string::npos);
}

TEST_F(Package, TheProgramsAndTheManualPageWork)
{
    const ProgramResult version = runProgram(root() + "/usr/bin/vigilo-cli", {"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "vigilo-cli " VIGILO_VERSION "\n");
    // With cat as pager man does not wait for a key, and -l takes a file instead of looking up an
    // installed page. The fixed width and the unstretched blanks keep the sentence searched for
    // below on one line, as written.
    const ProgramResult man = runProgram("man", {"--no-justification", "-l", root() + "/usr/share/man/man1/vigilo-cli.1.gz"},
                                         {.set = {{"MANPAGER", "cat"}, {"PAGER", "cat"}, {"MANWIDTH", "80"}}});
    EXPECT_EQ(man.exitCode, 0) << man.err;
    EXPECT_NE(man.out.find("vigilo-cli - watch and administer a Firebird server"), std::string::npos) << man.out;
}
