#pragma once

#include "actions/ActionContext.h"
#include "fb/ServiceRequests.h"

#include <QDialog>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TfrmVerbose;

namespace actions {

// Where and as whom the statistics service attaches; set before the dialog is shown.
struct StatisticsService {
    std::string ServerName;
    fb::TProtocol Protocol = fb::TProtocol::Local;
    fb::Login Params;
};

} // namespace actions

// The statistics dialog: runs the database statistics service for one database and streams
// each report into a new text window it owns. Closing the dialog closes its windows; they
// go with it.
class TFrmDBStatistik : public QDialog {
    Q_OBJECT
public:
    explicit TFrmDBStatistik(QWidget* parent = nullptr);

    QLabel* Label7;
    QLineEdit* edtStatistics;   // the database's name
    QFrame* Bevel1;
    QLabel* Label6;
    QLabel* pnlStats;
    QComboBox* cbStats;
    QPushButton* BitBtnStartStatistik;
    QPushButton* BitBtn2;
    actions::StatisticsService srvStats;

    // The options of the current choice of cbStats; a typed text that is none of the
    // choices gives none.
    fb::StatOptions selectedOptions() const;
    // The statistics windows opened so far, oldest first.
    QList<TfrmVerbose*> statisticsWindows() const;

    void FormCreate();
    // Runs one report into a new window. Errors leave it for the error display.
    void BitBtnStartStatistikClick();

protected:
    // Closing the dialog closes its windows first, which ends a report still streaming.
    void done(int result) override;
};

namespace actions {

// "DB Statistik": the statistics dialog for a database (its path as the server reported it),
// with the context's server and login, shown modally within a polling pause and released
// afterwards with all its windows.
void ShowDBStatistik(const ActionContext& context, const QString& databaseName);

} // namespace actions
