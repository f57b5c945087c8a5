#pragma once

#include "tools/frmuDlgClass.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The tool properties dialog: one tool's title, program, working folder and parameters.
class TfrmAddTools : public TDialog {
    Q_OBJECT
public:
    explicit TfrmAddTools(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLineEdit* edtTitle;
    QLineEdit* edtProgram;
    QLineEdit* edtWorkingDir;
    QLineEdit* edtParams;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnBrowse;

    // Lets the user pick the program file.
    void btnBrowseClick();

    // The filter of the program file dialog.
    static QString ProgramFileFilter();
    // A chosen file as it goes into the program field: off Windows a path that the
    // command line would split (blanks, quotes, backslashes) is put in single quotes.
    static QString ProgramText(const QString& file);
};
