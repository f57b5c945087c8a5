#pragma once

#include "actions/ActionContext.h"
#include "fb/Maintenance.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace actions {

// The validation dialog: the full validation with its options (it needs the database to
// itself), or the online validation while the database is in use. It names how many others
// are attached now and chooses the online validation when there are any. Mending is not
// offered.
class ValidationDialog : public QDialog {
    Q_OBJECT
public:
    // attachments: the other attachments now; none when they could not be told.
    ValidationDialog(const QString& databasePath, std::optional<int> attachments, QWidget* parent = nullptr);

    QLineEdit* database;
    QLabel* attachmentsLabel;
    QRadioButton* fullValidation;
    QRadioButton* onlineValidation;
    QCheckBox* records;
    QCheckBox* readOnly;
    QCheckBox* ignoreChecksums;
    QPushButton* okButton;

    fb::ValidationOptions options() const;
    bool online() const;
};

// "Validate…": the dialog, then the validation streamed into a text window of the context's
// owner, with the verdict at its end.
void ShowValidation(const ActionContext& context, const QString& databasePath);

} // namespace actions
