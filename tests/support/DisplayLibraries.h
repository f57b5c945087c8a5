#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The shared libraries of a program: the ones its file names (readelf -d, NEEDED) and all that
// the dynamic loader loads for it here (ldd), by their file names ("libQt6Core.so.6").
// A library ldd does not find is listed as "NAME not found".
struct SharedLibraries {
    std::vector<std::string> needed;
    std::vector<std::string> loaded;
};
SharedLibraries sharedLibrariesOf(const std::string& program);

// Whether a library belongs to a display: the toolkit's graphical part (Gui, Widgets,
// PrintSupport, OpenGL, D-Bus, its platform plugins' support), the editor component, X11 and
// xcb, OpenGL, EGL and GLX, fontconfig, freetype and harfbuzz, D-Bus.
bool isDisplayLibrary(const std::string& name);

} // namespace testsupport
