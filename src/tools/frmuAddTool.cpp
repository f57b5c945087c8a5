/*
 * Builds the form for one tool's properties and helps to fill in the program by a file dialog. It
 * neither reads nor writes the key store: the opener sets the edit fields before exec and reads
 * them after an accepted result. Browsing passes the chosen file through ProgramText, so that the
 * field holds text fit for a command line.
 */
#include "tools/frmuAddTool.h"

#include "platform/Dialogs.h"
#include "platform/ErrorDisplay.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmAddTools::TfrmAddTools(QWidget* parent) : TDialog(parent)
{
    setWindowTitle(QStringLiteral("Tool Properties"));
    setClientSize(552, 151);

    auto label = [this](const QString& text, int top) {
        auto* l = new QLabel(text, this);
        l->setGeometry(8, top, 78, 21);
        return l;
    };
    auto edit = [this](int top, int width) {
        auto* e = new QLineEdit(this);
        e->setGeometry(88, top, width, 23);
        return e;
    };
    Label1 = label(QStringLiteral("&Title:"), 12);
    edtTitle = edit(11, 368);
    Label2 = label(QStringLiteral("&Program"), 44);
    edtProgram = edit(43, 288);
    Label3 = label(QStringLiteral("&Working Dir:"), 76);
    edtWorkingDir = edit(75, 368);
    Label4 = label(QStringLiteral("P&arameters:"), 108);
    edtParams = edit(107, 368);
    // The buddy makes the letter marked with "&" in a label move the focus to its edit field.
    Label1->setBuddy(edtTitle);
    Label2->setBuddy(edtProgram);
    Label3->setBuddy(edtWorkingDir);
    Label4->setBuddy(edtParams);

    btnBrowse = new QPushButton(QStringLiteral("&Browse"), this);
    btnBrowse->setGeometry(384, 42, 72, 25);
    // Without this, Enter would press Browse while it has the focus; now it goes to the default
    // button, OK.
    btnBrowse->setAutoDefault(false);
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setGeometry(466, 10, 78, 25);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setGeometry(466, 42, 78, 25);
    btnCancel->setAutoDefault(false);

    setTabOrder(edtTitle, edtProgram);
    setTabOrder(edtProgram, edtWorkingDir);
    setTabOrder(edtWorkingDir, edtParams);
    setTabOrder(edtParams, btnOK);
    setTabOrder(btnOK, btnCancel);
    setTabOrder(btnCancel, btnBrowse);
    edtTitle->setFocus();

    // OK checks nothing, so empty fields reach the opener as they are.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnBrowse, &QPushButton::clicked, this, platform::slot(this, &TfrmAddTools::btnBrowseClick));
}

QString TfrmAddTools::ProgramFileFilter()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Program Files | *.EXE; *.BAT; *.COM; (*.EXE *.BAT *.COM)");
#else
    // Programs here rarely have an extension, so every file is offered first; the
    // Windows-style program files follow.
    return QStringLiteral("All Files (*);;"
                          "Program Files | *.EXE; *.BAT; *.COM; (*.EXE *.BAT *.COM *.exe *.bat *.com *.sh)");
#endif
}

QString TfrmAddTools::ProgramText(const QString& file)
{
#ifdef Q_OS_WIN
    return file;
#else
    static const QString special = QStringLiteral(" \t\n\r'\"\\");
    if (std::none_of(file.begin(), file.end(), [](QChar c) { return special.contains(c); }))
        return file;
    // Inside single quotes a quote can't be escaped, so each one closes the quoting, adds an
    // escaped quote and opens it again: /opt/it's becomes '/opt/it'\''s'.
    QString quoted = file;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
#endif
}

void TfrmAddTools::btnBrowseClick()
{
    const QString file = platform::dialogs().openFileName(this, QString(), QString(), ProgramFileFilter());
    // An empty name means that no file was chosen; the fields stay as they were.
    if (file.isEmpty())
        return;
    edtProgram->setText(ProgramText(file));
    // Only an empty title is filled, so one that was typed or loaded for editing survives. The
    // name comes from the plain path, without the quotes ProgramText may have added.
    if (edtTitle->text().isEmpty())
        edtTitle->setText(QFileInfo(file).fileName());
}
