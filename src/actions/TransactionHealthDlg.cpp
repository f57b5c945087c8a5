/*
 * Judges the transaction counters of a database against limits and shows the verdict, the single
 * checks and the attachment that holds the oldest transaction. The limits and the data are read
 * before the dialog is made, and the dialog draws what it shows from m_health. A refresh or the
 * end of an attachment reads m_health anew through readHealth and redraws everything with
 * showHealth. A changed limit needs no database: it judges the same data again and redraws the
 * checks. While the code itself fills the limit boxes, m_settingBoxes keeps that from counting as
 * a change by the user.
 */
#include "actions/TransactionHealthDlg.h"

#include "actions/DatabaseWork.h"
#include "fb/Error.h"
#include "health/HealthSettings.h"
#include "health/HealthTexts.h"
#include "monitor/MonitorTree.h"
#include "monitor/Pictures.h"
#include "platform/Dialogs.h"
#include "platform/ErrorDisplay.h"
#include "platform/KeyStore.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include <limits>

namespace actions {

namespace {

// A label whose text can be selected with mouse or keyboard, so that a number or name can be
// copied from the dialog.
QLabel* valueLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// Makes a box for one limit, in which 0 stands for no limit. The explanation serves as tooltip and
// as description for screen readers.
QSpinBox* limitBox(QWidget* parent, const QString& suffix, const QString& why)
{
    auto* box = new QSpinBox(parent);
    // A spin box holds an int, so this is its largest range; setLimitBoxes cuts larger limits down
    // to it.
    box->setRange(0, std::numeric_limits<qint32>::max());
    // Qt shows this text in place of the number at the box's minimum, so 0 reads "off".
    box->setSpecialValueText(QStringLiteral("off"));
    box->setGroupSeparatorShown(true);
    box->setSuffix(suffix);
    box->setToolTip(why + QStringLiteral(" 0 switches the limit off."));
    box->setAccessibleDescription(box->toolTip());
    return box;
}

// These names are captions and at the same time the keys of counterValues. The first five have to
// stay in the order of the values array in showHealth, which is matched to them by position.
const QStringList CounterNames = {QStringLiteral("OIT"),  QStringLiteral("OAT"),
                                  QStringLiteral("OST"),  QStringLiteral("Next"),
                                  QStringLiteral("Sweep interval"), QStringLiteral("Open transactions")};

} // namespace

// Builds the dialog around data that was already read; it opens no connection itself. The order at
// the end matters: fill the boxes, judge, show, and connect the signals last.
TransactionHealthDlg::TransactionHealthDlg(const ActionContext& context, const QString& databasePath,
                                           health::DatabaseHealth health, const health::Thresholds& thresholds,
                                           const QString& limitsProblem)
    : QDialog(context.owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_context(context), m_databasePath(databasePath), m_health(std::move(health))
{
    // The kept copy of the context now names this dialog as owner, so waits for a refresh appear
    // over it and not over the window that opened it.
    m_context.owner = this;
    setObjectName(QStringLiteral("TransactionHealthDlg"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Transaction health - %1").arg(databaseDisplayName(databasePath)));
    setWindowIcon(pictures::treeIcon(monitor::PicDatabase));
    // Its session ended: nothing more is read or ended, the dialog closes.
    whenSessionEnds(m_context, this, [this] {
        btnRefresh->setEnabled(false);
        btnEndAttachment->setEnabled(false);
        close();
    });

    lblVerdict = new QLabel(this);
    lblVerdict->setObjectName(QStringLiteral("lblVerdict"));
    lblVerdict->setWordWrap(true);
    lblVerdict->setMargin(6);
    // Needed for the verdict's colour: showChecks sets it in the palette, and a label paints that
    // background only with this switched on.
    lblVerdict->setAutoFillBackground(true);
    QFont bold = lblVerdict->font();
    bold.setBold(true);
    lblVerdict->setFont(bold);
    lblSource = valueLabel(this);
    lblSource->setObjectName(QStringLiteral("lblSource"));
    lblSource->setWordWrap(true);

    auto* left = new QVBoxLayout;
    left->addWidget(makeCounters());
    left->addWidget(makeChecks());
    left->addWidget(makeLimits());
    left->addStretch(1);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addWidget(makeHolder(), 1);

    btnRefresh = new QPushButton(QStringLiteral("&Refresh"), this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnRefresh->setToolTip(QStringLiteral("Read the counters and take a monitoring snapshot again"));
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Enter closes the dialog unless another button has the focus, so it does not start a new
    // reading by accident.
    btnClose->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnRefresh);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblVerdict);
    layout->addWidget(lblSource);
    layout->addLayout(columns, 1);
    layout->addLayout(buttons);

    // The boxes exist by now, as makeLimits was called for the left column, and their signals are
    // not connected yet.
    setLimitBoxes(thresholds);
    // A failed reading of the limits goes before the question whether some are kept: the boxes
    // then show the defaults, whatever the key store holds. The key is shown without its first
    // character.
    if (!limitsProblem.isEmpty())
        lblLimitsOrigin->setText(QStringLiteral("The kept limits could not be read (%1); the defaults are used.")
                                     .arg(limitsProblem));
    else
        lblLimitsOrigin->setText(health::thresholdsKept()
                                     ? QStringLiteral("Kept in the key store, key %1.").arg(health::HealthKey().mid(1))
                                     : QStringLiteral("The defaults: none kept in the key store (key %1).")
                                           .arg(health::HealthKey().mid(1)));
    // Sets the levels by the limits passed in, so that the checks shown agree with the boxes;
    // showHealth draws the result and therefore comes after it.
    health::judge(m_health, thresholds);
    showHealth();

    connect(btnRefresh, &QPushButton::clicked, this, platform::slot(this, &TransactionHealthDlg::RefreshClick));
    connect(btnEndAttachment, &QPushButton::clicked, this,
            platform::slot(this, &TransactionHealthDlg::EndAttachmentClick));
    connect(btnKeepLimits, &QPushButton::clicked, this, platform::slot(this, &TransactionHealthDlg::KeepLimitsClick));
    connect(btnDefaultLimits, &QPushButton::clicked, this,
            platform::slot(this, &TransactionHealthDlg::DefaultLimitsClick));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    // The four numbers and the sweep check box share one handler, so a change of a limit is judged
    // and shown at once, before anything is kept.
    for (QSpinBox* box : {spnGapWarning, spnGapCritical, spnAgeWarning, spnAgeCritical})
        connect(box, &QSpinBox::valueChanged, this, [this] { limitsChanged(); });
    connect(chkSweepGap, &QCheckBox::toggled, this, [this] { limitsChanged(); });
}

// Lays the six counters out in two rows of three and registers their value labels by name;
// showHealth fills them in later.
QWidget* TransactionHealthDlg::makeCounters()
{
    auto* box = new QGroupBox(QStringLiteral("Transaction counters"), this);
    auto* grid = new QGridLayout(box);
    for (int i = 0; i < CounterNames.size(); ++i) {
        QLabel* value = valueLabel(box);
        value->setObjectName(QStringLiteral("counter ") + CounterNames[i]);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        counterValues.insert(CounterNames[i], value);
        // A counter takes two grid columns, caption and value. Index 4, the sweep interval, lands
        // in row 4 / 3 = 1 with its caption in column (4 % 3) * 2 = 2 and its value in column 3.
        grid->addWidget(new QLabel(CounterNames[i] + QLatin1Char(':'), box), i / 3, (i % 3) * 2);
        grid->addWidget(value, i / 3, (i % 3) * 2 + 1);
    }
    // Columns 1, 3 and 5 hold the values and share the spare width; the captions keep their own.
    for (int c = 1; c < 6; c += 2)
        grid->setColumnStretch(c, 1);
    // The names used here have to match CounterNames exactly: a key that is not in the map would
    // give a null pointer.
    counterValues[QStringLiteral("OIT")]->setToolTip(QStringLiteral("Oldest interesting transaction"));
    counterValues[QStringLiteral("OAT")]->setToolTip(QStringLiteral("Oldest active transaction"));
    counterValues[QStringLiteral("OST")]->setToolTip(QStringLiteral("Oldest snapshot: the oldest transaction whose "
                                                                    "record versions must be kept"));
    counterValues[QStringLiteral("Next")]->setToolTip(QStringLiteral("The number the next transaction gets"));
    return box;
}

// Makes the table of checks with its five columns but without rows; showChecks creates these from
// the current data.
QWidget* TransactionHealthDlg::makeChecks()
{
    auto* box = new QGroupBox(QStringLiteral("Checks"), this);
    tblChecks = new QTableWidget(0, 5, box);
    tblChecks->setObjectName(QStringLiteral("tblChecks"));
    tblChecks->setHorizontalHeaderLabels({QStringLiteral("Check"), QStringLiteral("Value"),
                                          QStringLiteral("Warning above"), QStringLiteral("Critical above"),
                                          QStringLiteral("Level")});
    tblChecks->verticalHeader()->hide();
    tblChecks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblChecks->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblChecks->setWordWrap(false);
    tblChecks->horizontalHeader()->setStretchLastSection(true);
    // Both scroll bars are off because showChecks sizes the table to its contents. Without that
    // sizing, rows or columns could be out of reach.
    tblChecks->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tblChecks->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lblChecksNote = new QLabel(box);
    lblChecksNote->setObjectName(QStringLiteral("lblChecksNote"));
    lblChecksNote->setWordWrap(true);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(tblChecks);
    layout->addWidget(lblChecksNote);
    return box;
}

// Makes the boxes for the limits without setting values; the constructor does that through
// setLimitBoxes.
QWidget* TransactionHealthDlg::makeLimits()
{
    auto* box = new QGroupBox(QStringLiteral("Limits"), this);
    // The defaults named in these tooltips are plain text, while the Defaults button takes its
    // numbers from health::Thresholds. A change there has to be repeated in the texts here.
    spnGapWarning = limitBox(box, {}, QStringLiteral("Default 20,000: Firebird's default sweep interval."));
    spnGapWarning->setObjectName(QStringLiteral("spnGapWarning"));
    spnGapCritical = limitBox(box, {}, QStringLiteral("Default 200,000: ten sweep intervals."));
    spnGapCritical->setObjectName(QStringLiteral("spnGapCritical"));
    spnAgeWarning = limitBox(box, QStringLiteral(" s"), QStringLiteral("Default 3,600 s: one hour."));
    spnAgeWarning->setObjectName(QStringLiteral("spnAgeWarning"));
    spnAgeCritical = limitBox(box, QStringLiteral(" s"), QStringLiteral("Default 28,800 s: a working day."));
    spnAgeCritical->setObjectName(QStringLiteral("spnAgeCritical"));
    // This limit has no number of its own, as it is measured against the database's sweep
    // interval; hence a check box and not a spin box.
    chkSweepGap = new QCheckBox(QStringLiteral("Warn when OST - OIT is above the sweep interval (not 0)"), box);
    chkSweepGap->setObjectName(QStringLiteral("chkSweepGap"));
    chkSweepGap->setToolTip(QStringLiteral("The server's own trigger for the automatic sweep."));
    lblLimitsOrigin = new QLabel(box);
    lblLimitsOrigin->setObjectName(QStringLiteral("lblLimitsOrigin"));
    lblLimitsOrigin->setWordWrap(true);
    btnKeepLimits = new QPushButton(QStringLiteral("&Keep"), box);
    btnKeepLimits->setObjectName(QStringLiteral("btnKeepLimits"));
    btnKeepLimits->setToolTip(QStringLiteral("Keep these limits in the key store for the next checks"));
    btnDefaultLimits = new QPushButton(QStringLiteral("&Defaults"), box);
    btnDefaultLimits->setObjectName(QStringLiteral("btnDefaultLimits"));
    btnDefaultLimits->setToolTip(QStringLiteral("Put the built-in limits into the boxes"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Warning above"), box), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Critical above"), box), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Next - OAT:"), box), 1, 0);
    grid->addWidget(spnGapWarning, 1, 1);
    grid->addWidget(spnGapCritical, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Oldest transaction:"), box), 2, 0);
    grid->addWidget(spnAgeWarning, 2, 1);
    grid->addWidget(spnAgeCritical, 2, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    auto* buttons = new QHBoxLayout;
    // The stretch gives the origin text the free width, where it can wrap beside the two buttons.
    buttons->addWidget(lblLimitsOrigin, 1);
    buttons->addWidget(btnKeepLimits, 0, Qt::AlignTop);
    buttons->addWidget(btnDefaultLimits, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(box);
    layout->addLayout(grid);
    layout->addWidget(chkSweepGap);
    layout->addLayout(buttons);
    return box;
}

// Builds one label for each field a holder can have, and below them the note, the statements and
// the button to end the attachment. The rows stay in place when there is no holder; only their
// values are empty.
QWidget* TransactionHealthDlg::makeHolder()
{
    auto* box = new QGroupBox(QStringLiteral("Holder of the oldest transaction"), this);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    // The labels of every field, from an example holder: the same for any.
    health::DatabaseHealth example;
    // Snapshot and holder hold default values here. Only the fields' labels are used, and the
    // values made from them are ignored.
    example.snapshot.emplace();
    example.holder.emplace();
    for (const health::Field& f : health::holderFields(example, QLocale())) {
        QLabel* value = valueLabel(box);
        value->setObjectName(QStringLiteral("holder ") + f.label);
        // Times and names show on one line; only a long process path may wrap.
        value->setWordWrap(f.label == QStringLiteral("Process"));
        // showHealth looks these labels up by the field's label, so the two calls of holderFields
        // have to agree on the names.
        holderValues.insert(f.label, value);
        form->addRow(f.label + QLatin1Char(':'), value);
    }
    lblHolderNote = new QLabel(box);
    lblHolderNote->setObjectName(QStringLiteral("lblHolderNote"));
    lblHolderNote->setWordWrap(true);
    edtStatements = new QPlainTextEdit(box);
    edtStatements->setObjectName(QStringLiteral("edtStatements"));
    edtStatements->setReadOnly(true);
    edtStatements->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edtStatements->setLineWrapMode(QPlainTextEdit::NoWrap);
    edtStatements->setPlaceholderText(QStringLiteral("No statement running or with a cursor open"));
    // Leaves room for about five lines even when the dialog is at its smallest.
    edtStatements->setMinimumHeight(fontMetrics().lineSpacing() * 5);
    btnEndAttachment = new QPushButton(QStringLiteral("&End attachment\u2026"), box);
    btnEndAttachment->setObjectName(QStringLiteral("btnEndAttachment"));

    auto* layout = new QVBoxLayout(box);
    layout->addLayout(form);
    layout->addWidget(lblHolderNote);
    layout->addWidget(new QLabel(QStringLiteral("Statements:"), box));
    layout->addWidget(edtStatements, 1);
    auto* end = new QHBoxLayout;
    end->addStretch(1);
    end->addWidget(btnEndAttachment);
    layout->addLayout(end);
    return box;
}

// Gathers the limits as they stand in the boxes, kept or not. Judging, keeping and a new reading
// take them from here, so a refresh uses limits that were changed but not kept.
health::Thresholds TransactionHealthDlg::thresholds() const
{
    health::Thresholds t;
    t.gapWarning = spnGapWarning->value();
    t.gapCritical = spnGapCritical->value();
    t.sweepGapWarning = chkSweepGap->isChecked();
    t.ageWarningSeconds = spnAgeWarning->value();
    t.ageCriticalSeconds = spnAgeCritical->value();
    return t;
}

// Puts limits into the boxes without setting off limitsChanged; a caller that wants them judged
// does so itself.
void TransactionHealthDlg::setLimitBoxes(const health::Thresholds& t)
{
    // Limits are 64-bit numbers and the boxes hold 32 bits: 3,000,000,000 becomes 2,147,483,647
    // and is not wrapped round to a negative number by the cast.
    auto clamp = [](int64_t v) { return static_cast<int>(std::min<int64_t>(v, std::numeric_limits<qint32>::max())); };
    // setValue and setChecked emit their signals at once. Without the flag, the data would be
    // judged after the first box with a mix of new and old limits, and the origin text would be
    // replaced.
    m_settingBoxes = true;
    spnGapWarning->setValue(clamp(t.gapWarning));
    spnGapCritical->setValue(clamp(t.gapCritical));
    chkSweepGap->setChecked(t.sweepGapWarning);
    spnAgeWarning->setValue(clamp(t.ageWarningSeconds));
    spnAgeCritical->setValue(clamp(t.ageCriticalSeconds));
    m_settingBoxes = false;
}

// Redraws the whole dialog from m_health after a new reading. Nothing is read or judged here, so
// the levels have to be in m_health already.
void TransactionHealthDlg::showHealth()
{
    const QLocale locale;
    const health::DatabaseHealth& d = m_health;
    // An empty server name in the context is shown as a database on this machine.
    QString source = QStringLiteral("%1 on %2").arg(m_databasePath, m_context.serverName.empty()
                                                                        ? QStringLiteral("this machine")
                                                                        : QString::fromStdString(m_context.serverName));
    if (d.snapshot)
        source += QStringLiteral(", snapshot %1 (local time)").arg(health::localTimeText(*d.snapshot, d.snapshot->serverNow));
    lblSource->setText(source);

    const fb::TransactionCounters& c = d.counters;
    // In the order of the first five CounterNames. The number of open transactions is set apart
    // below because it can be absent.
    const int64_t values[] = {c.oldestInteresting, c.oldestActive, c.oldestSnapshot, c.next, d.sweepInterval};
    // After a failed check the fields are left blank, so that numbers that were not read do not
    // look like counters.
    for (int i = 0; i < 5; ++i)
        counterValues[CounterNames[i]]->setText(d.error ? QString() : health::numberText(values[i], locale));
    // Blank means that the number is not known, which is different from a shown 0.
    counterValues[QStringLiteral("Open transactions")]->setText(
        d.openTransactions ? health::numberText(*d.openTransactions, locale) : QString());
    counterValues[QStringLiteral("Sweep interval")]->setToolTip(
        d.sweepInterval == 0 ? QStringLiteral("0: the server never sweeps on its own") : QString());

    const std::vector<health::Field> fields = health::holderFields(d, locale);
    // The labels are emptied first, because the new data may have fewer fields or no holder;
    // values of the previous holder would otherwise stay beside the new ones.
    for (QLabel* value : holderValues)
        value->clear();
    for (const health::Field& f : fields)
        holderValues[f.label]->setText(f.value);
    const QString note = health::holderNote(d);
    lblHolderNote->setText(note);
    lblHolderNote->setVisible(!note.isEmpty());
    // The statements come from the snapshot and are picked by the holder, so both have to be
    // there; otherwise the placeholder text shows.
    edtStatements->setPlainText(d.holder && d.snapshot ? health::statementsText(*d.snapshot, d.holder->statements)
                                                       : QString());
    // Without a holder there is no attachment to end. EndAttachmentClick checks the same condition
    // again.
    btnEndAttachment->setEnabled(d.holder.has_value());
    btnEndAttachment->setToolTip(d.holder ? QStringLiteral("End attachment %1 after a confirmation")
                                                .arg(d.holder->attachment.id)
                                          : QStringLiteral("No attachment holds a transaction"));
    // Comes before the size is worked out, since the table of checks sets its own width and height
    // in there.
    showChecks();
    // New values may need more room than the window has: it grows, it never clips them.
    if (layout()) {
        // Brings the layout up to date now; otherwise the minimum size below could still be that
        // of the old contents.
        layout()->activate();
        // Takes the larger of both sizes in either direction: a window of 800 x 500 with a minimum
        // of 760 x 540 becomes 800 x 540. It does not shrink again when later values are shorter.
        const QSize need = size().expandedTo(minimumSizeHint());
        if (need != size())
            resize(need);
    }
}

// Redraws the verdict and the table of checks. It is separate from showHealth because a changed
// limit affects just these parts.
void TransactionHealthDlg::showChecks()
{
    const QLocale locale;
    const health::DatabaseHealth& d = m_health;
    lblVerdict->setText(health::verdictText(d, locale));
    QPalette palette = lblVerdict->palette();
    // A failed check is shown in the critical colour whatever level the data carries.
    palette.setColor(QPalette::Window, health::levelColor(d.error ? health::Level::Critical : d.level));
    palette.setColor(QPalette::WindowText, Qt::black);
    lblVerdict->setPalette(palette);

    // The table follows the number of checks in the data; surplus rows of an earlier reading
    // disappear with their items.
    tblChecks->setRowCount(static_cast<int>(d.checks.size()));
    QStringList notes;
    for (int row = 0; row < tblChecks->rowCount(); ++row) {
        const health::CheckResult& c = d.checks[static_cast<size_t>(row)];
        // A check for which neither limit is set has its value shown, but gets no level and no
        // colour, as there is nothing to compare it with.
        const bool judged = c.warningAbove || c.criticalAbove;
        // The note is used twice: as tooltip of the value's cell and in the text below the table.
        const QString note = QString::fromStdString(health::gapNote(c, d.counters));
        if (!note.isEmpty())
            notes << note;
        // In the order of the column captions set in makeChecks; the column numbers 1 to 3 below,
        // which are aligned right, depend on it.
        const QString cells[] = {health::checkLabel(c.check), health::checkValueText(c, locale),
                                 health::warningLimitText(c, d.sweepInterval, locale),
                                 health::criticalLimitText(c, locale), judged ? health::levelText(c.level) : QString()};
        for (int col = 0; col < 5; ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            item->setToolTip(col == 1 && !note.isEmpty() ? note : health::checkExplanation(c.check));
            if (col == 1 || col == 2 || col == 3)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (judged) {
                item->setBackground(health::levelColor(c.level));
                // Black is set together with the level's colour, so that the text can be read in a
                // dark theme too.
                item->setForeground(QColor(Qt::black));
            }
            // The table takes ownership of the item and deletes the one that was in the cell
            // before, so repeated redrawing does not pile items up.
            tblChecks->setItem(row, col, item);
        }
    }
    lblChecksNote->setText(notes.join(QLatin1Char('\n')));
    lblChecksNote->setVisible(!notes.isEmpty());
    // Every row and column shows without a scroll bar.
    QHeaderView* header = tblChecks->horizontalHeader();
    header->setStretchLastSection(false);   // a stretched column would not take its contents' width
    // Measured after the cells are filled, as the widths and heights come from their contents.
    tblChecks->resizeColumnsToContents();
    tblChecks->resizeRowsToContents();
    // Both sums start with the frame on two sides. With a frame of 1 and columns of 120, 60, 90,
    // 90 and 70 pixels, the width is 2 + 430 = 432. The height also includes the header.
    int width = 2 * tblChecks->frameWidth(), height = header->sizeHint().height() + 2 * tblChecks->frameWidth();
    for (int col = 0; col < tblChecks->columnCount(); ++col)
        width += tblChecks->columnWidth(col);
    for (int row = 0; row < tblChecks->rowCount(); ++row)
        height += tblChecks->rowHeight(row);
    // The width is a minimum and the height is fixed: the table may become wider with the dialog,
    // but gets no empty space below its last row.
    tblChecks->setMinimumWidth(width);
    tblChecks->setFixedHeight(height);
    // Switched on again after the measuring, so that the last column fills the width a larger
    // dialog offers.
    header->setStretchLastSection(true);
}

// Applies the limits in the boxes to the data already read. It leaves the counters and the holder
// alone, as they do not depend on limits.
void TransactionHealthDlg::limitsChanged()
{
    // The boxes are being filled by setLimitBoxes and may hold only part of the new limits.
    if (m_settingBoxes)
        return;
    health::judge(m_health, thresholds());
    showChecks();
    lblLimitsOrigin->setText(QStringLiteral("Changed here, not kept: Keep keeps them for the next checks."));
}

// Stores the limits as the boxes show them. The data is not judged again, since that was done when
// they changed.
void TransactionHealthDlg::KeepLimitsClick()
{
    health::storeThresholds(thresholds());
    // Set after the storing, so an exception from it leaves the earlier text in place and nothing
    // is reported as kept.
    lblLimitsOrigin->setText(QStringLiteral("Kept in the key store, key %1.").arg(health::HealthKey().mid(1)));
}

// Puts the built-in limits into the boxes without storing them; they count as changed until Keep
// is pressed.
void TransactionHealthDlg::DefaultLimitsClick()
{
    setLimitBoxes(health::Thresholds{});
    // Called by hand because setLimitBoxes silences the signals. The new limits are thus judged
    // once, when the boxes are complete.
    limitsChanged();
}

// Reads the health anew and can end an attachment before that. It returns the result and leaves
// m_health alone, so an exception leaves the data on display unchanged.
health::DatabaseHealth TransactionHealthDlg::readHealth(const QString& what, std::optional<fb::MonAttachment> endFirst)
{
    // Path, limits and attachment are handed to the work by value. The boxes are read here, before
    // it begins, and the work itself touches no widget of the dialog.
    return withDatabase(m_context, m_databasePath.toStdString(), what,
                        [path = m_databasePath.toStdString(), t = thresholds(),
                         endFirst = std::move(endFirst)](fb::Attachment& att, platform::WorkControl& control) {
                            // The attachment is ended before the check and over the same
                            // connection, so the reading is taken after the request. If ending it
                            // throws, no check is made.
                            if (endFirst) {
                                fb::endAttachment(att, endFirst->id);
                                control.setProgress(QStringLiteral("Attachment %1 ended").arg(endFirst->id));
                            }
                            return health::checkDatabase(att, path, t, health::Snapshot::Always);
                        });
}

void TransactionHealthDlg::RefreshClick()
{
    // Assigned only when the reading has succeeded; showHealth is then reached with complete new
    // data.
    m_health = readHealth(QStringLiteral("Checking the transaction health of %1\u2026")
                              .arg(databaseDisplayName(m_databasePath)),
                          std::nullopt);
    showHealth();
}

// Ends the attachment that holds the oldest transaction, in three steps: is it allowed, does the
// user agree, then end it and read again.
void TransactionHealthDlg::EndAttachmentClick()
{
    // The button is disabled without a holder, but a direct call would otherwise read an empty
    // optional.
    if (!m_health.holder)
        return;
    // A copy, so that the check, the question and the ending speak of the same attachment even
    // though m_health is replaced at the end.
    const fb::MonAttachment target = m_health.holder->attachment;
    // A reason that is not empty forbids the ending. It is thrown as an error before the question,
    // so the user is not asked to confirm something that would be refused.
    if (const std::string reason = fb::refusalReason(target); !reason.empty())
        throw fb::Error(0, reason);
    if (!platform::confirm(health::endAttachmentQuestion(target), this))
        return;
    m_health = readHealth(QStringLiteral("Ending attachment %1\u2026").arg(target.id), target);
    // The new data may name another attachment as holder, or none, in which case the button is
    // disabled.
    showHealth();
}

// Reads limits and health and opens the dialog with them. The dialog deletes itself when closed,
// so the returned pointer is good only until then.
TransactionHealthDlg* ShowTransactionHealth(const ActionContext& context, const QString& databasePath)
{
    health::Thresholds thresholds;
    QString problem;
    try {
        // If this throws, the assignment does not happen and the built-in defaults stay. The
        // problem is passed on and shown beside the limits, so an unreadable key store does not
        // prevent the check; other exceptions go to the caller.
        thresholds = health::loadThresholds();
    } catch (const platform::RegistryError& e) {
        problem = QString::fromUtf8(e.what());
    }
    // Done before the dialog exists, with the caller's window as owner of the wait. An exception
    // from here means that no dialog opens.
    health::DatabaseHealth d = withDatabase(
        context, databasePath.toStdString(),
        QStringLiteral("Checking the transaction health of %1\u2026").arg(databaseDisplayName(databasePath)),
        [path = databasePath.toStdString(), thresholds](fb::Attachment& att, platform::WorkControl&) {
            return health::checkDatabase(att, path, thresholds, health::Snapshot::Always);
        });
    // The same limits that were used for the check go to the dialog, which fills its boxes from
    // them.
    auto* dialog = new TransactionHealthDlg(context, databasePath, std::move(d), thresholds, problem);
    dialog->show();
    return dialog;
}

} // namespace actions
