// vigilo-cli on a database host without a desktop: it loads no library of a display, and
// print, whose engine is the desktop program's, hands its run to the helper vigilo-print
// where one is installed beside it, and says where printing comes from where none is.
#include "support/DisplayLibraries.h"
#include "support/Program.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using testsupport::ProgramResult;

namespace {

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : " ") + n;
    return text;
}

bool holds(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

TEST(CliHeadless, LoadsNoLibraryOfADisplay)
{
    EXPECT_FALSE(testsupport::isDisplayLibrary("libQt6Core.so.6"));
    EXPECT_FALSE(testsupport::isDisplayLibrary("libQt6Network.so.6"));
    for (const char* display : {"libQt6Gui.so.6", "libQt6Widgets.so.6", "libQt6PrintSupport.so.6", "libQt6DBus.so.6",
                                "libqscintilla2_qt6.so.15", "libX11.so.6", "libxcb.so.1", "libGL.so.1", "libEGL.so.1",
                                "libGLX.so.0", "libOpenGL.so.0", "libfontconfig.so.1", "libfreetype.so.6"})
        EXPECT_TRUE(testsupport::isDisplayLibrary(display)) << display;

    const testsupport::SharedLibraries libraries = testsupport::sharedLibrariesOf(VIGILO_CLI_PATH);
    // What it needs is there: the lists are those of the program.
    for (const char* core : {"libQt6Core.so.6", "libQt6Network.so.6", "libfbclient.so.2"}) {
        EXPECT_TRUE(holds(libraries.needed, core)) << core << " not in: " << joined(libraries.needed);
        EXPECT_TRUE(holds(libraries.loaded, core)) << core << " not in: " << joined(libraries.loaded);
    }
    for (const std::string& name : libraries.needed)
        EXPECT_FALSE(testsupport::isDisplayLibrary(name)) << name;
    for (const std::string& name : libraries.loaded) {
        EXPECT_FALSE(testsupport::isDisplayLibrary(name)) << name;
        EXPECT_EQ(name.find("not found"), std::string::npos) << name;
    }
}

// A copy of vigilo-cli in PREFIX/bin with the helper put where each case says.
TEST(CliHeadless, PrintHandsItsRunToTheHelperOrSaysWhereItComesFrom)
{
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const fs::path bin = root / "bin", libexec = root / "libexec" / "vigilo";
    fs::create_directories(bin);
    fs::create_directories(libexec);
    fs::copy_file(VIGILO_CLI_PATH, bin / "vigilo-cli");
    const fs::path text = root / "-a text.sql";   // a file name that looks like an option
    std::ofstream(text) << "select 1 from rdb$database;\n";
    const fs::path pdf = root / "out.pdf";

    enum class Helper { None, Beside, InLibexec, NotExecutableBeside };
    const struct {
        const char* what;
        Helper helper;
        bool prints;
    } cases[] = {
        {"beside vigilo-cli, as in the build tree", Helper::Beside, true},
        {"in the libexec folder of its prefix, as installed", Helper::InLibexec, true},
        {"a file that cannot run is passed over", Helper::NotExecutableBeside, false},
        {"not installed", Helper::None, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(bin / "vigilo-print");
        fs::remove(libexec / "vigilo-print");
        fs::remove(pdf);
        if (c.helper == Helper::Beside)
            fs::create_symlink(VIGILO_PRINT_PATH, bin / "vigilo-print");
        if (c.helper == Helper::InLibexec)
            fs::create_symlink(VIGILO_PRINT_PATH, libexec / "vigilo-print");
        if (c.helper == Helper::NotExecutableBeside) {
            std::ofstream(bin / "vigilo-print") << "#!/bin/sh\nexit 0\n";
            ::chmod((bin / "vigilo-print").c_str(), 0644);
        }
        // In the folder of the file, named as it is there: the helper gets it as a file too.
        const ProgramResult r = testsupport::runProgram(
            "env", {"-C", root.string(), (bin / "vigilo-cli").string(), "print", "--pdf", pdf.string(), "--paper",
                    "letter", "--", text.filename().string()},
            {.set = {{"QT_QPA_PLATFORM", "offscreen"}}});
        if (c.prints) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out, pdf.string() + ": 1 pages\n");
            EXPECT_NE(testsupport::fileText(pdf.string()).find("/MediaBox [0 0 612.000000 792.000000]"), std::string::npos);
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind("vigilo-cli print: printing comes with the desktop package vigilo, which is not "
                                  "installed here (its helper vigilo-print is neither " + (bin / "vigilo-print").string()
                                      + " nor " + (libexec / "vigilo-print").string() + ")\n", 0),
                      0u)
                << r.err;
            EXPECT_FALSE(fs::exists(pdf));
        }
    }

    // Without the helper, help and usage are vigilo-cli's own, as they were.
    const ProgramResult help = testsupport::runProgram((bin / "vigilo-cli").string(), {"help", "print"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: vigilo-cli print FILE", 0), 0u) << help.out;
    const ProgramResult usage = testsupport::runProgram((bin / "vigilo-cli").string(), {"print", text.string()});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("missing --pdf OUT.pdf"), std::string::npos) << usage.err;
}
