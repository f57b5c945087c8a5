/*
 * Builds the statistics dialog and runs database statistics reports from it. ShowDBStatistik fills
 * srvStats and edtStatistics, then shows the dialog modally; each press of the start button copies
 * these values and the chosen options into work done off the window's thread, which attaches a
 * service and starts the report. The attached service then moves into a ServiceStream that feeds a
 * new text window parented to the dialog. FormCreate and selectedOptions share one rule: a row of
 * cbStats has the same index as its entry in StatisticsChoices. Closing the dialog goes through
 * done, which closes the report windows first.
 */
#include "actions/DBStatistikFrm.h"

#include "actions/DatabaseWork.h"
#include "actions/ServiceStream.h"
#include "actions/StatisticsOptions.h"
#include "fb/Error.h"
#include "fb/Service.h"
#include "monitor/MonitorTree.h"
#include "monitor/Pictures.h"
#include "platform/ErrorDisplay.h"
#include "platform/Wait.h"
#include "textview/IBVerboseFrm.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

// The title bar carries a close button but the frame cannot be resized. Widgets are created first,
// then placed in layouts, measured, chained for the Tab key and connected; FormCreate comes last
// because it fills pnlStats and cbStats, which must exist by then.
TFrmDBStatistik::TFrmDBStatistik(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FrmDBStatistik"));
    setWindowTitle(QStringLiteral("DB Statistik"));
    setWindowIcon(pictures::treeIcon(monitor::PicDatabase));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    Label7 = new QLabel(QStringLiteral("Database:"), this);
    edtStatistics = new QLineEdit(this);
    edtStatistics->setObjectName(QStringLiteral("edtStatistics"));
    edtStatistics->setMinimumWidth(200);   // 261 where the label leaves room
    edtStatistics->setReadOnly(true);

    Bevel1 = new QFrame(this);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);

    Label6 = new QLabel(QStringLiteral("O&ption:"), this);
    pnlStats = new QLabel(this);
    pnlStats->setObjectName(QStringLiteral("pnlStats"));
    pnlStats->setMinimumSize(171, 23);
    pnlStats->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlStats->setLineWidth(1);
    pnlStats->setMidLineWidth(1);
    pnlStats->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pnlStats->setIndent(4);
    cbStats = new QComboBox(this);
    cbStats->setObjectName(QStringLiteral("cbStats"));
    cbStats->setMinimumWidth(144);
    cbStats->setEditable(true);
    // The box is editable, but Enter must not add the typed text as a row: an extra row would have
    // no entry in StatisticsChoices, and selectedOptions uses the row as an index into that table.
    cbStats->setInsertPolicy(QComboBox::NoInsert);
    // A label takes no focus itself; with the buddy set, the mnemonic in "O&ption:" (Alt+P) moves
    // the focus to cbStats.
    Label6->setBuddy(cbStats);

    BitBtnStartStatistik = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                                           QStringLiteral("Statistik"), this);
    BitBtnStartStatistik->setObjectName(QStringLiteral("BitBtnStartStatistik"));
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Abbrechen"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    for (QPushButton* b : {BitBtnStartStatistik, BitBtn2})
        b->setMinimumSize(90, 25);

    // The arrangement of the dialog in layouts, so that no text is cut under wider fonts;
    // the dialog keeps its size of 362 x 209 where the texts fit into it.
    auto* database = new QHBoxLayout;
    database->setSpacing(6);
    database->addWidget(Label7);
    database->addWidget(edtStatistics, 1);
    auto* option = new QHBoxLayout;
    option->setSpacing(1);
    option->addWidget(pnlStats, 1);
    option->addWidget(cbStats);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch(1);
    buttons->addWidget(BitBtnStartStatistik);
    buttons->addWidget(BitBtn2);
    buttons->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(23, 44, 21, 16);
    outer->setSpacing(8);
    outer->addLayout(database);
    outer->addWidget(Bevel1);
    outer->addWidget(Label6);
    outer->addLayout(option);
    outer->addStretch(1);
    outer->addLayout(buttons);
    // expandedTo takes the larger value for width and height separately: a hint of 340 x 230 gives
    // 362 x 230. The layouts must be filled before this, since the hint is computed from them.
    setFixedSize(sizeHint().expandedTo(QSize(362, 209)));

    // Each call places its second widget right after its first, so the pairs must be given in this
    // order to form one chain.
    setTabOrder(edtStatistics, cbStats);
    setTabOrder(cbStats, BitBtnStartStatistik);
    setTabOrder(BitBtnStartStatistik, BitBtn2);

    connect(BitBtnStartStatistik, &QPushButton::clicked, this,
            platform::slot(this, &TFrmDBStatistik::BitBtnStartStatistikClick));
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    FormCreate();
}

void TFrmDBStatistik::FormCreate()
{
    pnlStats->setText(QStringLiteral("Show data for:"));
    // Rows are added in the order of the table, so row i stands for StatisticsChoices[i]. Sorting
    // the box or adding a row of another kind would make selectedOptions return the wrong options.
    for (const actions::StatisticsChoice& choice : actions::StatisticsChoices)
        cbStats->addItem(QString::fromUtf8(choice.text));
    cbStats->setCurrentIndex(0);
}

// Looks up the text shown instead of asking for the current index, because in an editable box the
// index can still name the former row while other text has been typed. The match is exact and
// case-sensitive, so a choice typed in other letter case counts as no choice and gives 0.
fb::StatOptions TFrmDBStatistik::selectedOptions() const
{
    const int index = cbStats->findText(cbStats->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    return index < 0 ? 0 : actions::StatisticsChoices[index].options;
}

// Finds the windows through the parent link that BitBtnStartStatistikClick sets, so no separate
// list has to be kept up to date. Only direct children count, not windows nested deeper.
QList<TfrmVerbose*> TFrmDBStatistik::statisticsWindows() const
{
    return findChildren<TfrmVerbose*>(Qt::FindDirectChildrenOnly);
}

void TFrmDBStatistik::BitBtnStartStatistikClick()
{
    // Each run has a service of its own, so a press during a run starts a second report.
    // The attachment and the start wait off the window's thread; the report streams into
    // its window while the dialog stays usable.
    fb::Service service = platform::wait(
        platform::WaitShow{this, QStringLiteral("Starting the statistics of %1\u2026")
                                     .arg(actions::databaseDisplayName(edtStatistics->text()))},
        [server = srvStats, database = edtStatistics->text().toStdString(),
         options = selectedOptions()](platform::WorkControl&) {
            // Server, database name and options were copied into the lambda on the window's
            // thread, so nothing here touches a widget or srvStats while the dialog may be using
            // them.
            fb::Service stats = fb::Service::attach(server.Protocol, server.ServerName, server.Params);
            fb::startDatabaseStatistics(stats, database, options);
            return stats;
        });
    // Created only after the wait has returned: when attaching or starting throws, no empty report
    // window is left behind. The dialog as parent is what lets statisticsWindows find it.
    auto* window = new TfrmVerbose(this);
    // Both texts go into one arg call, which replaces %1 and %2 in a single pass, so a database
    // name that itself contains "%2" stays as it is. For /data/shop.fdb the subject begins
    // "shop.fdb: Statistics".
    window->setSubject(QStringLiteral("%1: Statistics (%2)")
                           .arg(actions::databaseDisplayName(edtStatistics->text()), cbStats->currentText()));
    window->showPlainText();
    window->show();
    window->lines().Clear();
    // The service is moved into the stream, so this method can return while the report is still
    // arriving; the local variable must not be used after this.
    new actions::ServiceStream(std::move(service), window,
                               QStringLiteral("Database Stats - Server ") + QString::fromStdString(srvStats.ServerName),
                               nullptr, [](const fb::Error& e) { platform::showError(e); });
}

// Both buttons' ways out and the title bar's close button end here, since reject calls done. The
// list is a copy taken before the loop, so closing a window does not disturb the iteration.
void TFrmDBStatistik::done(int result)
{
    for (TfrmVerbose* window : statisticsWindows())
        window->close();
    QDialog::done(result);
}

namespace actions {

void ShowDBStatistik(const ActionContext& context, const QString& databaseName)
{
    // Declared before the dialog, so it is destroyed after it: polling resumes only once the
    // dialog and its child windows are gone. The context must carry a polling control, as it is
    // dereferenced unchecked.
    PollingPause pause(*context.polling);
    TFrmDBStatistik dialog;
    dialog.srvStats = StatisticsService{context.serverName, context.protocol, context.login};
    dialog.edtStatistics->setText(databaseName);
    // Must come before exec, which blocks until the dialog closes. If the session has already
    // ended, the reject is queued and runs as soon as exec processes events.
    whenSessionEnds(context, &dialog, [&dialog] { dialog.reject(); });
    dialog.exec();
}

} // namespace actions
