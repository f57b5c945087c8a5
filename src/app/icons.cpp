// Writes the program's icon into an icon theme folder (hicolor layout) at the usual sizes;
// run by the build for the installed icons.
#include "monitor/Pictures.h"

#include <QDir>
#include <QGuiApplication>

#include <iostream>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: vigilo-icons THEME_FOLDER ICON_NAME\n";
        return 2;
    }
    const QString theme = QString::fromLocal8Bit(argv[1]), name = QString::fromLocal8Bit(argv[2]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(theme).arg(size);
        if (!QDir().mkpath(folder) || !pictures::appPicture(size).save(folder + "/" + name + ".png")) {
            std::cerr << "vigilo-icons: cannot write the icon into " << folder.toStdString() << "\n";
            return 1;
        }
    }
    return 0;
}
