/*
 * Lists a program's shared libraries by running readelf for the direct ones and ldd for the whole
 * loaded set, and picks the names out of their text output with regular expressions. A tool that
 * exits with an error makes the listing throw with that tool's error text. The name check works on
 * bare file names, which is the form both lists hold.
 */
#include "support/DisplayLibraries.h"

#include "support/Program.h"

#include <regex>
#include <sstream>
#include <stdexcept>

namespace testsupport {

SharedLibraries sharedLibrariesOf(const std::string& program)
{
    SharedLibraries libraries;
    const ProgramResult dynamic = runProgram("readelf", {"-d", "-W", program});
    if (dynamic.exitCode != 0)
        throw std::runtime_error("readelf -d " + program + ": " + dynamic.err);
    const std::regex neededLine(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    for (std::sregex_iterator it(dynamic.out.begin(), dynamic.out.end(), neededLine), end; it != end; ++it)
        libraries.needed.push_back((*it)[1]);

    const ProgramResult ldd = runProgram("ldd", {program});
    if (ldd.exitCode != 0)
        throw std::runtime_error("ldd " + program + ": " + ldd.err);
    // "\tlibQt6Core.so.6 => /lib/x86_64-linux-gnu/libQt6Core.so.6 (0x...)", "\tlinux-vdso.so.1 (0x...)",
    // "\t/lib64/ld-linux-x86-64.so.2 (0x...)", "\tlibfoo.so.1 => not found".
    std::istringstream lines(ldd.out);
    // The first group takes the name or path, the second the word after the arrow if there is one.
    // For "libfoo.so.1 => not found" that word is "not", which marks the library as missing. A
    // blank line does not match and is skipped.
    const std::regex loadedLine(R"(^\s*(\S+)(?: => (\S+))?.*$)");
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_match(line, m, loadedLine))
            continue;
        std::string name = m[1];
        if (const size_t slash = name.rfind('/'); slash != std::string::npos)
            name = name.substr(slash + 1);
        libraries.loaded.push_back(m[2] == "not" ? name + " not found" : name);
    }
    return libraries;
}

bool isDisplayLibrary(const std::string& name)
{
    // The name must begin with "lib" and ".so" must follow the alternative directly, so X11 alone
    // would not cover libX11-xcb.so.1. What comes after ".so" is free: libQt6Gui.so.6 matches,
    // libQt6Core.so.6 does not.
    static const std::regex display(
        R"(^lib(Qt6(Gui|Widgets|PrintSupport|OpenGL|OpenGLWidgets|DBus|XcbQpa|WaylandClient|EglFSDeviceIntegration)|)"
        R"(qscintilla2.*|X11|X11-xcb|Xext|Xrender|Xi|Xau|Xdmcp|xcb.*|xkbcommon.*|wayland-.*|)"
        R"(GL|GLX|GLdispatch|EGL|OpenGL|GLES.*|gbm|drm|fontconfig|freetype|harfbuzz|dbus-1)\.so)");
    return std::regex_search(name, display);
}

} // namespace testsupport
