// The two Debian packages as scripts/package builds them: their control fields and files,
// the desktop files and manual pages in them, lintian's verdict, and the packages installed,
// upgraded from the single package of 1.2 and removed again with dpkg in a database and root
// folder of the test's own (the system's dpkg database and /usr stay as they are).
#include "support/DisplayLibraries.h"
#include "support/Program.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::ProgramResult;
using testsupport::runProgram;

namespace {

// The expected icon paths and the pixel check both loop over this list, so the sizes are kept in
// one place: 48 stands for the folder 48x48 and for an image of 48 by 48 pixels.
const int IconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

std::string lastLines(const std::string& text, int count)
{
    size_t at = text.size();
    for (int i = 0; i <= count && at != std::string::npos && at > 0; ++i)
        at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at + 1);
}

// A field of dpkg-deb -f's output ("Name: value" lines).
std::string field(const std::string& control, const std::string& name)
{
    std::smatch m;
    const std::regex line("(?:^|\n)" + name + ": ([^\n]*)");
    return std::regex_search(control, m, line) ? std::string(m[1]) : std::string();
}

// The package names of a Depends line, without their versions.
std::set<std::string> packageNames(const std::string& line)
{
    std::set<std::string> names;
    const std::regex name("(?:^|, )([a-z0-9.+-]+)");
    for (std::sregex_iterator it(line.begin(), line.end(), name), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}

// The files (not the folders) of dpkg-deb --contents, as absolute paths.
std::set<std::string> filesOf(const std::string& contents)
{
    std::set<std::string> files;
    std::istringstream lines(contents);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != 'd')
            files.insert(line.substr(line.find("./") + 1));
    return files;
}

// What is left below a folder that is not a folder.
std::vector<std::string> nonFoldersBelow(const fs::path& root)
{
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory() || e.is_symlink())
            left.push_back(e.path().string());
    return left;
}

std::string joined(const std::vector<std::string>& list)
{
    std::string text;
    for (const std::string& s : list)
        text += s + "\n";
    return text;
}

struct Deb {
    std::string path;
    std::string root;      // the package unpacked
    std::string control;   // dpkg-deb -f
    std::string contents;  // dpkg-deb --contents
    std::set<std::string> files;
};

// dpkg with a database and a root folder of its own: a copy of the system's records of the
// packages the debs depend on (with their file lists), and an empty root. Nothing of the
// system's dpkg database, its log or /usr is written.
class PrivateDpkg {
public:
    PrivateDpkg(const std::string& folder, const std::set<std::string>& dependencies)
        : m_admin(folder + "/dpkg"), m_root(folder + "/root")
    {
        for (const char* sub : {"info", "updates", "triggers"})
            fs::create_directories(fs::path(m_admin) / sub);
        fs::create_directories(m_root);
        std::ifstream status("/var/lib/dpkg/status");
        std::stringstream all;
        all << status.rdbuf();
        std::string kept;
        const std::string text = all.str();
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find("\n\n", start);
            if (end == std::string::npos)
                end = text.size();
            const std::string stanza = text.substr(start, end - start) + "\n";
            const std::string name = field(stanza, "Package");
            if (dependencies.count(name) && field(stanza, "Status") == "install ok installed") {
                kept += stanza + "\n";
                for (const std::string& list : {name + ".list", name + ":" + field(stanza, "Architecture") + ".list"})
                    if (fs::exists("/var/lib/dpkg/info/" + list))
                        fs::copy_file("/var/lib/dpkg/info/" + list, m_admin + "/info/" + list);
            }
            start = end + 2;
        }
        std::ofstream(m_admin + "/status") << kept;
        if (fs::exists("/var/lib/dpkg/arch"))
            fs::copy_file("/var/lib/dpkg/arch", m_admin + "/arch");
    }

    ProgramResult dpkg(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"--force-not-root", "--admindir=" + m_admin, "--instdir=" + m_root, "--no-triggers",
                                   "--log=" + m_admin + "/dpkg.log"});
        // dpkg looks for ldconfig and start-stop-daemon in PATH before it does anything.
        return runProgram("dpkg", args, {.set = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}});
    }
    // Package, version and state ("ii" installed, "rc" removed with its configuration left)
    // of each package of Vigilo dpkg holds here; not the ones it knows only by name ("un").
    std::string states() const
    {
        const std::string all = runProgram("dpkg-query", {"--admindir=" + m_admin, "-W",
                                                          "-f=${Package} ${Version} ${db:Status-Abbrev}\n", "vigilo*"})
                                    .out;
        std::istringstream lines(all);
        std::string held;
        for (std::string line; std::getline(lines, line);)
            if (line.find(" un ") == std::string::npos)
                held += line + "\n";
        return held;
    }
    std::string owner(const std::string& path) const
    {
        return trimmed(runProgram("dpkg-query", {"--admindir=" + m_admin, "-S", path}).out);
    }
    const std::string& root() const { return m_root; }

private:
    std::string m_admin;
    std::string m_root;
};

// Both packages for the whole suite: scripts/package builds them (in its own build folder)
// into a temporary folder, where each is unpacked.
class Packages : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        const ProgramResult build = runProgram(VIGILO_SOURCE_DIR "/scripts/package", {dir() + "/debs"},
                                               {.set = {{"VIGILO_PACKAGE_BUILD", VIGILO_PACKAGE_BUILD}}});
        ASSERT_EQ(build.exitCode, 0) << lastLines(build.out, 30) << build.err;
        const std::string arch = trimmed(runProgram("dpkg", {"--print-architecture"}).out);
        for (const char* name : {"vigilo-cli", "vigilo"}) {
            Deb deb;
            deb.path = dir() + "/debs/" + name + "_" VIGILO_VERSION "_" + arch + ".deb";
            ASSERT_TRUE(fs::exists(deb.path)) << deb.path << " is missing; scripts/package wrote:\n" << build.out;
            deb.root = dir() + "/" + name;
            const ProgramResult unpack = runProgram("dpkg-deb", {"-x", deb.path, deb.root});
            ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
            deb.control = runProgram("dpkg-deb", {"-f", deb.path}).out;
            deb.contents = runProgram("dpkg-deb", {"--contents", deb.path}).out;
            deb.files = filesOf(deb.contents);
            s_debs.push_back(deb);
        }
        ASSERT_EQ(QDir(QString::fromStdString(dir() + "/debs")).entryList({"*.deb"}).size(), 2) << build.out;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (s_debs.size() != 2)
            GTEST_FAIL() << "the packages were not built";
    }

    static std::string dir() { return s_dir->path().toStdString(); }
    static const Deb& cli() { return s_debs[0]; }
    static const Deb& desktop() { return s_debs[1]; }
    // The packages the two depend on, from the system.
    static std::set<std::string> dependencies()
    {
        std::set<std::string> names = packageNames(field(cli().control, "Depends"));
        names.merge(packageNames(field(desktop().control, "Depends")));
        names.erase("vigilo-cli");
        return names;
    }

    static QTemporaryDir* s_dir;
    static std::vector<Deb> s_debs;
};
QTemporaryDir* Packages::s_dir = nullptr;
std::vector<Deb> Packages::s_debs;

// Names of Debian packages that belong to a display.
bool isDisplayPackage(const std::string& name)
{
    static const std::regex display("^(libqt6(gui|widgets|printsupport|opengl|dbus|xcbqpa)|libqscintilla|libx11|"
                                    "libxcb|libxkbcommon|libgl|libegl|libopengl|libfontconfig|libfreetype|libharfbuzz)");
    return std::regex_search(name, display);
}

} // namespace

TEST_F(Packages, DeclareWhatTheyAreAndWhatTheyNeed)
{
    const std::string arch = trimmed(runProgram("dpkg", {"--print-architecture"}).out);
    for (const Deb* deb : {&cli(), &desktop()}) {
        SCOPED_TRACE(deb->path);
        EXPECT_EQ(field(deb->control, "Version"), VIGILO_VERSION);
        EXPECT_EQ(field(deb->control, "Architecture"), arch);
        EXPECT_EQ(field(deb->control, "Section"), "database");
        EXPECT_EQ(field(deb->control, "Source"), "vigilo");
        EXPECT_EQ(field(deb->control, "Maintainer"), "Ordwell <vigilo@ordwell.com>");
        for (const std::string& d : packageNames(field(deb->control, "Depends")))
            EXPECT_FALSE(d.size() > 4 && d.substr(d.size() - 4) == "-dev") << d << " is a development package";
    }

    // vigilo-cli: the Qt Core and Network runtime, the Firebird client, the C and C++ runtime,
    // nothing of a display; it takes over the files of the single package vigilo of 1.2.
    EXPECT_EQ(field(cli().control, "Package"), "vigilo-cli");
    const std::string cliDepends = field(cli().control, "Depends");
    EXPECT_EQ(packageNames(cliDepends),
              (std::set<std::string>{"libc6", "libfbclient2", "libgcc-s1", "libqt6core6", "libqt6network6", "libstdc++6"}))
        << cliDepends;
    for (const std::string& d : packageNames(cliDepends))
        EXPECT_FALSE(isDisplayPackage(d)) << d;
    EXPECT_EQ(field(cli().control, "Replaces"), "vigilo (<< 1.3)");
    EXPECT_EQ(field(cli().control, "Breaks"), "vigilo (<< 1.3)");

    // vigilo: vigilo-cli of the same version and the toolkit's graphical part.
    EXPECT_EQ(field(desktop().control, "Package"), "vigilo");
    const std::string depends = field(desktop().control, "Depends");
    EXPECT_NE((", " + depends + ",").find(", vigilo-cli (= " VIGILO_VERSION "),"), std::string::npos) << depends;
    const std::set<std::string> names = packageNames(depends);
    for (const char* needed : {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6printsupport6",
                               "libfbclient2"})
        EXPECT_TRUE(names.count(needed)) << needed << " is missing in: " << depends;
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [](const std::string& d) { return d.rfind("libqscintilla2-qt6-", 0) == 0; }))
        << depends;
    EXPECT_FALSE(isDisplayPackage("libqt6network6"));
    EXPECT_TRUE(isDisplayPackage("libqt6widgets6"));
}

TEST_F(Packages, HoldTheirFilesAndNothingElse)
{
    const std::set<std::string> cliFiles = {
        "/usr/bin/vigilo-cli",
        "/usr/share/man/man1/vigilo-cli.1.gz",
        "/usr/share/bash-completion/completions/vigilo-cli",
        "/usr/lib/systemd/system/vigilo-exporter.service",
        "/usr/share/vigilo/vigilo-exporter.default",
        "/usr/share/vigilo/vigilo-firebird.rules.yml",
        "/usr/share/doc/vigilo-cli/copyright",
        "/usr/share/doc/vigilo-cli/changelog.gz",
    };
    std::set<std::string> desktopFiles = {
        "/usr/bin/vigilo",
        "/usr/libexec/vigilo/vigilo-print",
        "/usr/share/man/man1/vigilo.1.gz",
        "/usr/share/applications/" VIGILO_APP_ID ".desktop",
        "/usr/share/metainfo/" VIGILO_APP_ID ".metainfo.xml",
        "/usr/share/doc/vigilo/copyright",
        "/usr/share/doc/vigilo/changelog.gz",
    };
    for (int size : IconSizes)
        desktopFiles.insert("/usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size)
                            + "/apps/" VIGILO_APP_ID ".png");
    EXPECT_EQ(cli().files, cliFiles);
    EXPECT_EQ(desktop().files, desktopFiles);

    const std::set<std::string> programs = {"/usr/bin/vigilo-cli", "/usr/bin/vigilo", "/usr/libexec/vigilo/vigilo-print"};
    for (const Deb* deb : {&cli(), &desktop()}) {
        std::istringstream lines(deb->contents);
        for (std::string line; std::getline(lines, line);) {
            if (line.empty())
                continue;
            SCOPED_TRACE(line);
            EXPECT_EQ(line.find(" root/root "), 10u);
            const std::string path = line.substr(line.find("./") + 1);
            if (line[0] == 'd' || programs.count(path))
                EXPECT_EQ(line.substr(0, 10), line[0] == 'd' ? "drwxr-xr-x" : "-rwxr-xr-x");
            else
                EXPECT_EQ(line.substr(0, 10), "-rw-r--r--");
        }
    }

    for (int size : IconSizes) {
        const QImage icon(QString::fromStdString(desktop().root + "/usr/share/icons/hicolor/" + std::to_string(size) + "x"
                                                 + std::to_string(size) + "/apps/" VIGILO_APP_ID ".png"));
        EXPECT_EQ(icon.size(), QSize(size, size));
    }
}

TEST_F(Packages, DesktopEntryAndMetainfoValidate)
{
    const std::string desktopEntry = desktop().root + "/usr/share/applications/" VIGILO_APP_ID ".desktop";
    const std::string metainfo = desktop().root + "/usr/share/metainfo/" VIGILO_APP_ID ".metainfo.xml";
    const ProgramResult entry = runProgram("desktop-file-validate", {desktopEntry});
    EXPECT_EQ(entry.exitCode, 0);
    EXPECT_EQ(entry.out + entry.err, "");  // not even hints
    const ProgramResult appstream = runProgram("appstreamcli", {"validate", "--no-net", "--pedantic", metainfo});
    EXPECT_EQ(appstream.exitCode, 0) << appstream.out;
    EXPECT_EQ(appstream.out.find("\nW:"), std::string::npos) << appstream.out;

    // What the validators do not check: the entry starts the installed program, with the
    // installed icon, and the metainfo names the entry.
    const std::string text = testsupport::fileText(desktopEntry);
    EXPECT_NE(text.find("\nExec=vigilo\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=" VIGILO_APP_ID "\n"), std::string::npos);
    EXPECT_NE(text.find("\nCategories=Development;Database;\n"), std::string::npos);
    EXPECT_NE(testsupport::fileText(metainfo).find("<launchable type=\"desktop-id\">" VIGILO_APP_ID ".desktop</launchable>"),
              std::string::npos);
}

TEST_F(Packages, ProgramsManualPagesAndDocumentsWork)
{
    const std::string cliProgram = cli().root + "/usr/bin/vigilo-cli";
    const ProgramResult version = runProgram(cliProgram, {"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "vigilo-cli " VIGILO_VERSION "\n");
    // The program as shipped (stripped, built with the package's flags) needs no display either.
    const testsupport::SharedLibraries libraries = testsupport::sharedLibrariesOf(cliProgram);
    EXPECT_TRUE(std::find(libraries.loaded.begin(), libraries.loaded.end(), "libQt6Core.so.6") != libraries.loaded.end());
    for (const std::string& name : libraries.loaded)
        EXPECT_FALSE(testsupport::isDisplayLibrary(name) || name.find("not found") != std::string::npos) << name;

    const struct {
        std::string page;
        std::vector<std::string> parts;
    } pages[] = {
        {cli().root + "/usr/share/man/man1/vigilo-cli.1.gz", {"vigilo-cli - watch and administer a Firebird server"}},
        {desktop().root + "/usr/share/man/man1/vigilo.1.gz",
         {"vigilo - watch and administer a Firebird server in a window", "Vigilo " VIGILO_VERSION,
          "$XDG_CONFIG_HOME/Ordwell/keystore.txt", "$XDG_DATA_HOME/Ordwell/vigilo.HST", "SEE ALSO\n       vigilo-cli(1)"}},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        const ProgramResult man =
            runProgram("man", {"--warnings", "--no-justification", "-l", p.page},
                       {.set = {{"MANPAGER", "cat"}, {"PAGER", "cat"}, {"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}}});
        EXPECT_EQ(man.exitCode, 0) << man.err;
        EXPECT_EQ(man.err, "");   // groff has nothing to warn about
        for (const std::string& part : p.parts)
            EXPECT_NE(man.out.find(part), std::string::npos) << part << " not in:\n" << man.out;
    }

    // Each package's copyright file, and its changelog in Debian's format, newest entry first.
    for (const Deb* deb : {&cli(), &desktop()}) {
        const std::string doc = deb->root + "/usr/share/doc/" + field(deb->control, "Package");
        SCOPED_TRACE(doc);
        EXPECT_EQ(testsupport::fileText(doc + "/copyright").rfind(
                      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
                  0u);
        const ProgramResult parsed = runProgram("sh", {"-c", "gzip -dc \"$0\" | dpkg-parsechangelog -l - -S Version",
                                                       doc + "/changelog.gz"});
        EXPECT_EQ(parsed.exitCode, 0) << parsed.err;
        EXPECT_EQ(parsed.out, VIGILO_VERSION "\n");
    }
}

// No errors and no warnings; and the programs carry every hardening feature lintian looks for
// (fortified functions, relro, bindnow, PIE), which it reports as information when one is missing.
TEST_F(Packages, LintianFindsNothingToMend)
{
    const ProgramResult lintian = runProgram("lintian", {"--display-info", cli().path, desktop().path});
    EXPECT_EQ(lintian.exitCode, 0) << lintian.out << lintian.err;
    std::istringstream lines(lintian.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
        EXPECT_NE(line.rfind("W: ", 0), 0u) << line;
        EXPECT_EQ(line.find(" hardening-"), std::string::npos) << line;
    }
}

TEST_F(Packages, InstallOneAfterTheOtherAndRemoveWithoutATrace)
{
    PrivateDpkg dpkg(dir() + "/install", dependencies());
    const std::string cliProgram = dpkg.root() + "/usr/bin/vigilo-cli";
    std::ofstream(dir() + "/text.sql") << "select 1 from rdb$database;\n";
    const std::string pdf = dir() + "/text.pdf";
    const std::vector<std::string> print = {"print", dir() + "/text.sql", "--pdf", pdf};
    const std::string notInstalled = "vigilo-cli print: printing comes with the desktop package vigilo, which is not "
                                     "installed here";

    // vigilo-cli alone: the tool runs, print says where it comes from.
    ProgramResult r = dpkg.dpkg({"-i", cli().path});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(dpkg.states(), "vigilo-cli " VIGILO_VERSION " ii \n");
    r = runProgram(cliProgram, {"--version"});
    EXPECT_EQ(r.out, "vigilo-cli " VIGILO_VERSION "\n") << r.err;
    r = runProgram(cliProgram, print);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind(notInstalled, 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(pdf));

    // With vigilo, print runs its helper.
    r = dpkg.dpkg({"-i", desktop().path});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(dpkg.states(), "vigilo " VIGILO_VERSION " ii \nvigilo-cli " VIGILO_VERSION " ii \n");
    r = runProgram(cliProgram, print, {.set = {{"QT_QPA_PLATFORM", "offscreen"}}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, pdf + ": 1 pages\n");
    EXPECT_EQ(testsupport::fileText(pdf).rfind("%PDF-", 0), 0u);
    for (const Deb* deb : {&cli(), &desktop()})
        for (const std::string& file : deb->files)
            EXPECT_TRUE(fs::exists(dpkg.root() + file)) << file;

    // Removing vigilo takes its files and the helper with it, and only those.
    r = dpkg.dpkg({"-r", "vigilo"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const std::string& file : desktop().files)
        EXPECT_FALSE(fs::exists(dpkg.root() + file)) << file;
    for (const std::string& file : cli().files)
        EXPECT_TRUE(fs::exists(dpkg.root() + file)) << file;
    r = runProgram(cliProgram, print);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind(notInstalled, 0), 0u) << r.err;

    r = dpkg.dpkg({"-P", "vigilo", "vigilo-cli"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(dpkg.states(), "");
    EXPECT_EQ(joined(nonFoldersBelow(dpkg.root())), "");
}

// An upgrade from the single package vigilo of 1.2, which held vigilo-cli and its files, as apt
// does it (dpkg --auto-deconfigure): vigilo-cli takes those files over.
TEST_F(Packages, UpgradeFromTheSinglePackage)
{
    const std::string arch = trimmed(runProgram("dpkg", {"--print-architecture"}).out);
    const fs::path old = dir() + "/vigilo-1.2";
    fs::create_directories(old / "DEBIAN");
    std::ofstream(old / "DEBIAN" / "control") << "Package: vigilo\nVersion: 1.2\nArchitecture: " << arch
                                               << "\nMaintainer: Ordwell\nDescription: Watch and administer a Firebird "
                                                  "database server\n The program and vigilo-cli in one package.\n";
    const std::vector<std::string> oldFiles = {
        "/usr/bin/vigilo",
        "/usr/bin/vigilo-cli",
        "/usr/share/applications/" VIGILO_APP_ID ".desktop",
        "/usr/share/metainfo/" VIGILO_APP_ID ".metainfo.xml",
        "/usr/share/icons/hicolor/16x16/apps/" VIGILO_APP_ID ".png",
        "/usr/share/man/man1/vigilo-cli.1.gz",
        "/usr/share/bash-completion/completions/vigilo-cli",
        "/usr/lib/systemd/system/vigilo-exporter.service",
        "/usr/share/vigilo/vigilo-exporter.default",
        "/usr/share/vigilo/vigilo-firebird.rules.yml",
    };
    for (const std::string& file : oldFiles) {
        fs::create_directories((old / file.substr(1)).parent_path());
        std::ofstream(old / file.substr(1)) << "#!/bin/sh\necho 'vigilo 1.2'\n";
        fs::permissions(old / file.substr(1), file.find("/bin/") != std::string::npos ? fs::perms(0755) : fs::perms(0644));
    }
    ProgramResult r = runProgram("dpkg-deb", {"--root-owner-group", "--build", old.string(), dir() + "/vigilo-1.2.deb"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    PrivateDpkg dpkg(dir() + "/upgrade", dependencies());
    r = dpkg.dpkg({"-i", dir() + "/vigilo-1.2.deb"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(dpkg.states(), "vigilo 1.2 ii \n");

    r = dpkg.dpkg({"--auto-deconfigure", "-i", cli().path, desktop().path});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(dpkg.states(), "vigilo " VIGILO_VERSION " ii \nvigilo-cli " VIGILO_VERSION " ii \n");
    for (const std::string& file : cli().files)
        EXPECT_EQ(dpkg.owner(file), "vigilo-cli: " + file);
    for (const std::string& file : desktop().files)
        EXPECT_EQ(dpkg.owner(file), "vigilo: " + file);
    r = runProgram(dpkg.root() + "/usr/bin/vigilo-cli", {"--version"});
    EXPECT_EQ(r.out, "vigilo-cli " VIGILO_VERSION "\n") << r.err;

    r = dpkg.dpkg({"-P", "vigilo", "vigilo-cli"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(joined(nonFoldersBelow(dpkg.root())), "");
}
