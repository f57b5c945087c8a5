#pragma once

#include "actions/ActionContext.h"
#include "fb/HeaderPage.h"
#include "fb/Monitoring.h"

#include <QDialog>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace actions {

// The shutdown dialog: the mode (only those stricter than the database's now), how those
// attached are treated and for how many seconds, with the attachments on the database now,
// the first few named. It starts at the mildest choice: the next stricter mode, denying new
// attachments while those there end on their own within the time. OK takes the database
// down and closes once the server has done it; a refusal keeps the dialog open with its
// boxes as they are.
class ShutdownDialog : public QDialog {
    Q_OBJECT
public:
    // attachments: the others attached now; none when they could not be told (and none can
    // be attached in full shutdown).
    ShutdownDialog(const ActionContext& context, const QString& databasePath, const fb::HeaderPage& header,
                   const std::optional<std::vector<fb::MonAttachment>>& attachments, QWidget* parent = nullptr);

    // How many of the other attachments the dialog names.
    static constexpr int NamedAttachments = 5;

    QLineEdit* database;
    QLabel* state;
    QLabel* attachmentsLabel;
    QLabel* attachmentNames;    // "12: SYSDBA (isql-fb, PID 4711, address 127.0.0.1)", a line each
    QComboBox* mode;
    QRadioButton* force;
    QRadioButton* denyAttachments;
    QRadioButton* denyTransactions;
    QSpinBox* seconds;
    QPushButton* okButton;

    fb::ShutdownMode chosenMode() const;
    fb::ShutdownWay chosenWay() const;
    // The header page after the shutdown (once accepted).
    const fb::HeaderPage& after() const { return m_after; }

    void accept() override;

private:
    ActionContext m_context;
    fb::HeaderPage m_after;
};

// The online dialog: back to normal, or to a milder shutdown mode than the database's now.
class OnlineDialog : public QDialog {
    Q_OBJECT
public:
    OnlineDialog(const ActionContext& context, const QString& databasePath, const fb::HeaderPage& header,
                 QWidget* parent = nullptr);

    QLineEdit* database;
    QLabel* state;
    QComboBox* mode;
    QPushButton* okButton;

    fb::ShutdownMode chosenMode() const;
    const fb::HeaderPage& after() const { return m_after; }

    void accept() override;

private:
    ActionContext m_context;
    fb::HeaderPage m_after;
};

// "Shutdown…" and "Bring online…": the database's state read from its header page, the
// dialog, and the state afterwards in a message.
void ShowShutdown(const ActionContext& context, const QString& databasePath);
void ShowOnline(const ActionContext& context, const QString& databasePath);

} // namespace actions
