// Vigilo: watches and administers a Firebird server.
#include "app/VigiloForm.h"
#include "settings/VigiloGlb.h"
#include "settings/dstrutil.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vigilo"));
    QApplication::setApplicationDisplayName(QString());
    QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    // The history file's place is settled once, before the main window exists.
    ServerHistoryFile = DataFilePath(QStringLiteral(".HST"));

    TVigiloFrm form;
    form.FormShow();
    form.show();
    return app.exec();
}
