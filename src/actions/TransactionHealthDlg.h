#pragma once

#include "actions/ActionContext.h"
#include "health/TransactionHealth.h"

#include <QDialog>
#include <QMap>

#include <optional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace actions {

// The transaction health of one database: the counters, the checks against their limits
// coloured by level, and the attachment that holds the oldest transaction with all that
// the server tells of it, which can be ended after a confirmation. The limits can be
// changed here (the checks are judged anew at once) and kept in the key store for the
// next checks. Every call to the server runs off the window's thread. Closes when the
// session it was opened in ends. Not modal; deletes itself when closed.
class TransactionHealthDlg : public QDialog {
    Q_OBJECT
public:
    // context: the connection the health was read with (its owner is the window this one
    // belongs to, its polling control outlives this dialog). limitsProblem: why the kept
    // limits could not be read ("" when they could).
    TransactionHealthDlg(const ActionContext& context, const QString& databasePath, health::DatabaseHealth health,
                         const health::Thresholds& thresholds, const QString& limitsProblem = {});

    const health::DatabaseHealth& health() const { return m_health; }
    health::Thresholds thresholds() const;

    QLabel* lblVerdict;
    QLabel* lblSource;                       // database, server, time of the snapshot
    QMap<QString, QLabel*> counterValues;    // "OIT", "OAT", "OST", "Next", "Sweep interval", "Open transactions"
    QTableWidget* tblChecks;                 // check, value, warning above, critical above, level
    QLabel* lblChecksNote;                   // why a gap shows 0 (OST below OIT), hidden otherwise
    QMap<QString, QLabel*> holderValues;     // by the labels of health::holderFields
    QLabel* lblHolderNote;
    QPlainTextEdit* edtStatements;
    QPushButton* btnEndAttachment;
    QSpinBox* spnGapWarning;
    QSpinBox* spnGapCritical;
    QCheckBox* chkSweepGap;
    QSpinBox* spnAgeWarning;
    QSpinBox* spnAgeCritical;
    QLabel* lblLimitsOrigin;
    QPushButton* btnKeepLimits;
    QPushButton* btnDefaultLimits;
    QPushButton* btnRefresh;
    QPushButton* btnClose;

    // Reads the health again (with a monitoring snapshot) and shows it.
    void RefreshClick();
    // Asks, then ends the holder's attachment and reads the health again.
    void EndAttachmentClick();
    // Keeps the limits in the boxes in the key store.
    void KeepLimitsClick();
    // Puts the built-in limits into the boxes.
    void DefaultLimitsClick();

private:
    QWidget* makeCounters();
    QWidget* makeChecks();
    QWidget* makeLimits();
    QWidget* makeHolder();
    void showHealth();
    void showChecks();
    void limitsChanged();
    void setLimitBoxes(const health::Thresholds& t);
    health::DatabaseHealth readHealth(const QString& what, std::optional<fb::MonAttachment> endFirst);

    ActionContext m_context;   // owner: this dialog, for the waits
    QString m_databasePath;
    health::DatabaseHealth m_health;
    bool m_settingBoxes = false;
};

// Reads the transaction health of a database (counters and a monitoring snapshot, off the
// window's thread with the limits kept in the key store) and opens the dialog on it.
// Errors leave for the error display; a cancelled read opens nothing.
TransactionHealthDlg* ShowTransactionHealth(const ActionContext& context, const QString& databasePath);

} // namespace actions
