#pragma once

#include "actions/ActionContext.h"
#include "fb/Maintenance.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace actions {

// The backup dialog: the database, the backup file on the server and the options. OK
// checks the file on the server before the dialog closes: a file that is a database is
// refused, an existing file is replaced only when the user says so. The dialog keeps its
// boxes when a check fails.
class BackupDialog : public QDialog {
    Q_OBJECT
public:
    BackupDialog(const ActionContext& context, const QString& databasePath, QWidget* parent = nullptr);

    QLineEdit* database;
    QLineEdit* file;
    QCheckBox* noGarbageCollection;
    QCheckBox* ignoreChecksums;
    QCheckBox* metadataOnly;
    QCheckBox* transportable;
    QPushButton* okButton;

    fb::BackupOptions options() const;
    // True once the user agreed to replace an existing file.
    bool overwrite() const { return m_overwrite; }

    // A file name beside the database: its name, the date and time, ".fbk".
    static QString suggestedFile(const QString& databasePath, const QDateTime& now);

    void accept() override;

private:
    ActionContext m_context;
    bool m_overwrite = false;
};

// "Backup…": the dialog, then the backup streamed into a text window of the context's owner.
// A backup that ends well is remembered for the restore dialog.
void ShowBackup(const ActionContext& context, const QString& databasePath);

// The backup file of a database on the context's server (its protocol and name) that ended
// well last in this run of the program, or "" when none did.
QString lastBackup(const ActionContext& context, const QString& databasePath);

} // namespace actions
