#pragma once

#include "actions/ActionContext.h"
#include "fb/Maintenance.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace actions {

// The restore dialog: the backup file and the database on the server, whether an existing
// database is replaced, and the options. OK checks both on the server before the dialog
// closes; a replace asks first, naming the file it overwrites. The dialog keeps its boxes
// when a check fails or the user says No.
class RestoreDialog : public QDialog {
    Q_OBJECT
public:
    RestoreDialog(const ActionContext& context, const QString& databasePath, QWidget* parent = nullptr);

    QLineEdit* file;
    QLineEdit* database;
    QCheckBox* replace;
    QComboBox* pageSize;        // "As in the backup", 4096, 8192, 16384
    QLineEdit* pageBuffers;     // empty or 0: as in the backup
    QCheckBox* deactivateIndexes;
    QCheckBox* noValidityChecks;
    QCheckBox* oneAtATime;
    QCheckBox* useAllSpace;
    QPushButton* okButton;

    // The options as the boxes give them; fb::Error saying what is wrong otherwise.
    fb::RestoreOptions options() const;

    void accept() override;

private:
    ActionContext m_context;
};

// "Restore…": the dialog, then the restore streamed into a text window of the context's owner.
void ShowRestore(const ActionContext& context, const QString& databasePath);

} // namespace actions
