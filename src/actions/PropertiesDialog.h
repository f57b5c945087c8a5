#pragma once

#include "actions/ActionContext.h"
#include "fb/HeaderPage.h"
#include "maintenance/DatabaseState.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace actions {

// The database's properties as its header page holds them: the sweep interval, forced
// writes, page buffers, read-only and the SQL dialect (upwards only, after a warning). Where
// the header leaves a value to the server (no sweep interval stored, page buffers 0) the
// notes under the boxes say what the server uses, as they say what 0 switches off. OK
// makes the changes one request each and closes once all are done; a refusal keeps the
// dialog open, names what was done before it, and shows the values as they are then.
class PropertiesDialog : public QDialog {
    Q_OBJECT
public:
    PropertiesDialog(const ActionContext& context, const QString& databasePath,
                     const maintenance::DatabaseProperties& properties, QWidget* parent = nullptr);

    QLineEdit* database;
    QLineEdit* sweepInterval;   // the interval in effect; empty: as it is
    QLabel* sweepIntervalNote;
    QCheckBox* forcedWrites;
    QLineEdit* pageBuffers;     // as the header stores them; empty: as they are
    QLabel* pageBuffersNote;
    QCheckBox* readOnly;
    QComboBox* dialect;
    QPushButton* okButton;

    // The changes the boxes ask for against the values shown; fb::Error saying what is wrong
    // with a box otherwise.
    maintenance::PropertyChanges changes() const;
    // What OK did (once accepted).
    const std::vector<maintenance::PropertyResult>& results() const { return m_results; }

    void accept() override;

private:
    void showValues(const maintenance::DatabaseProperties& properties);

    ActionContext m_context;
    fb::HeaderPage m_current;
    std::vector<maintenance::PropertyResult> m_results;
};

// "Properties…": the values read from the database's header page (with the page buffers
// in use when the header leaves them to the server), the dialog, and what was changed in a
// message.
void ShowProperties(const ActionContext& context, const QString& databasePath);

} // namespace actions
