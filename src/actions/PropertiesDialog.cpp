/*
 * Shows the header values of a database in a dialog, turns the boxes into requests and reports
 * what the server did with them. ShowProperties reads the values on the server, runs the dialog
 * modally and lists the results afterwards. showValues fills the boxes and stores the same header
 * in m_current, the baseline that changes() and the server work compare against, so boxes and
 * baseline have to be set together. On OK, accept() reads the boxes once, applies the changes,
 * reads the header again and closes only if the last request was done.
 */
#include "actions/PropertiesDialog.h"

#include "actions/DatabaseWork.h"
#include "actions/MaintenanceRun.h"
#include "fb/Error.h"
#include "monitor/MonitorTree.h"
#include "monitor/Pictures.h"
#include "platform/Dialogs.h"
#include "platform/ErrorDisplay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace actions {

namespace {

// A whole number from a box, or fb::Error naming the box and what it takes.
std::optional<int64_t> numberIn(const QLineEdit* box, const std::string& what, const std::string& takes)
{
    // Blank text gives nullopt, which the caller passes on as "leave this value alone", while 0 is
    // a real value.
    const QString text = box->text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    // The whole text has to be a number that fits 64 bits: "20 000" or "1e3" is refused here. A
    // range is not tested, so "-5" is returned as -5 and left to the check at the end of
    // changes().
    if (!ok)
        throw fb::Error(0, what + " is " + takes + ", not '" + text.toStdString() + "'");
    return n;
}

QString resultLine(const maintenance::PropertyResult& r)
{
    // fromStdString decodes UTF-8, so the arrow in the narrow literal is right only if the
    // compiler stores such literals as UTF-8.
    return QString::fromStdString(r.property + ": " + r.from + " \u2192 " + r.to);
}

} // namespace

// Creates the widgets first and fills them last through showValues, the same method that refreshes
// them after a refusal.
PropertiesDialog::PropertiesDialog(const ActionContext& context, const QString& databasePath,
                                   const maintenance::DatabaseProperties& properties, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_context(context)
{
    setObjectName(QStringLiteral("PropertiesDialog"));
    setWindowTitle(QStringLiteral("Properties - ") + databaseDisplayName(databasePath));
    setWindowIcon(pictures::treeIcon(monitor::PicDatabase));

    database = new QLineEdit(databasePath, this);
    database->setObjectName(QStringLiteral("database"));
    database->setReadOnly(true);
    database->setMinimumWidth(database->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
    sweepInterval = new QLineEdit(this);
    sweepInterval->setObjectName(QStringLiteral("sweepInterval"));
    sweepIntervalNote = new QLabel(this);
    sweepIntervalNote->setObjectName(QStringLiteral("sweepIntervalNote"));
    sweepIntervalNote->setWordWrap(true);
    forcedWrites = new QCheckBox(QStringLiteral("&Forced writes: each change is on the disk when it is committed"), this);
    forcedWrites->setObjectName(QStringLiteral("forcedWrites"));
    pageBuffers = new QLineEdit(this);
    pageBuffers->setObjectName(QStringLiteral("pageBuffers"));
    pageBuffersNote = new QLabel(this);
    pageBuffersNote->setObjectName(QStringLiteral("pageBuffersNote"));
    pageBuffersNote->setWordWrap(true);
    readOnly = new QCheckBox(QStringLiteral("&Read-only: the database takes no changes"), this);
    readOnly->setObjectName(QStringLiteral("readOnly"));
    dialect = new QComboBox(this);
    dialect->setObjectName(QStringLiteral("dialect"));
    auto* dialectNote = new QLabel(QStringLiteral("The dialect goes up only. In dialect 3 double quotes name objects, "
                                                  "and dates and exact numbers behave differently: check the "
                                                  "database's code first."),
                                   this);
    dialectNote->setWordWrap(true);
    auto* note = new QLabel(QStringLiteral("Read-only and read-write need the database to itself."), this);
    note->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Database:"), database);
    form->addRow(QStringLiteral("&Sweep interval:"), sweepInterval);
    form->addRow(QString(), sweepIntervalNote);
    form->addRow(QString(), forcedWrites);
    form->addRow(QStringLiteral("&Page buffers:"), pageBuffers);
    form->addRow(QString(), pageBuffersNote);
    form->addRow(QString(), readOnly);
    form->addRow(QStringLiteral("SQL dia&lect:"), dialect);
    form->addRow(QString(), dialectNote);
    form->addRow(QString(), note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    // OK goes to the override below, which decides whether the dialog closes; Cancel closes it
    // directly and sends nothing.
    connect(buttons, &QDialogButtonBox::accepted, this, &PropertiesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The dialog keeps to its size hint: the user can't resize it, and it adapts when showValues
    // puts a longer or shorter note under a box.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Has to follow the creation of all boxes, because showValues writes through their pointers
    // without testing them.
    showValues(properties);
}

namespace {

// A note under a box: what the value means (a sentence of its own), then what the box takes.
QString note(const std::string& meaning, const QString& takes)
{
    // Besides leaving out an empty sentence, this return protects text[0] below, which needs at
    // least one character.
    if (meaning.empty())
        return takes;
    QString text = QString::fromStdString(meaning);
    // With the meaning "swept by hand" and takes "0 is off." the result is "Swept by hand. 0 is
    // off."; without takes it ends after the first full stop.
    text[0] = text[0].toUpper();
    text += QLatin1Char('.');
    return takes.isEmpty() ? text : text + QLatin1Char(' ') + takes;
}

} // namespace

// Runs on construction and again after a refused change. It overwrites whatever the user has
// typed, including changes that were not carried out.
void PropertiesDialog::showValues(const maintenance::DatabaseProperties& properties)
{
    const fb::HeaderPage& header = properties.header;
    // From here on changes() compares with this header, the one the boxes show, and no longer with
    // the one read before.
    m_current = header;
    // Shows the interval in effect, also when the header stores none; changes() undoes this for an
    // untouched box.
    sweepInterval->setText(QString::number(properties.sweepInterval()));
    sweepInterval->setPlaceholderText(QStringLiteral("Transactions; 0: no automatic sweep"));
    sweepIntervalNote->setText(
        note(maintenance::sweepIntervalNote(header),
             QStringLiteral("The server sweeps on its own once OST - OIT passes the interval; 0 switches that off.")));
    forcedWrites->setChecked(header.forcedWrites);
    // Unlike the sweep interval this is the stored number, so 0 stays 0 and only the note tells
    // what is in use.
    pageBuffers->setText(QString::number(header.pageBuffers));
    pageBuffers->setPlaceholderText(QStringLiteral("0: the server's default"));
    // The hint about 0 is left out when 0 is already stored.
    pageBuffersNote->setText(note(maintenance::pageBuffersNote(header.pageBuffers, properties.buffersInUse),
                                  header.pageBuffers == 0 ? QString()
                                                          : QStringLiteral("0 leaves them to the server's default.")));
    readOnly->setChecked(header.readOnly);
    // Without this a second call would add the dialects to the ones already listed.
    dialect->clear();
    // A dialect 1 database offers 1 and 3, a dialect 3 database only 3. The lowest entry comes
    // first, so index 0 keeps the present dialect in both cases.
    for (int d : {1, 3})
        if (d >= header.dialect)
            dialect->addItem(QString::number(d), d);
    dialect->setCurrentIndex(0);
}

// Reads the boxes without changing the dialog and throws at the first box that can't be used. An
// unset number means no change, whereas the check boxes and the dialect are passed on even when
// untouched; m_current tells whether they differ.
maintenance::PropertyChanges PropertiesDialog::changes() const
{
    maintenance::PropertyChanges c;
    c.sweepInterval = numberIn(sweepInterval, "The sweep interval",
                               "a number of transactions from 0 (no automatic sweep) to "
                                   + std::to_string(maintenance::MaxSweepInterval));
    // The server's default left as shown is no change: the header goes on storing none.
    if (!m_current.sweepInterval && c.sweepInterval == maintenance::DefaultSweepInterval)
        c.sweepInterval.reset();
    c.pageBuffers = numberIn(pageBuffers, "Page buffers",
                             "0 (the server's default) or a number from " + std::to_string(fb::MinPageBuffers));
    c.forcedWrites = forcedWrites->isChecked();
    c.readOnly = readOnly->isChecked();
    c.dialect = dialect->currentData().toInt();
    // Looks at the values together with the present header, after each has been read by itself.
    maintenance::checkPropertyChanges(c, m_current);
    return c;
}

// Each way out of the lambda other than its last line, be it a throw or a return, skips
// QDialog::accept and so keeps the dialog open.
void PropertiesDialog::accept()
{
    platform::guarded([this] {
        // Read once, so that the question, the request and the comparison all use the same values.
        const maintenance::PropertyChanges c = changes();
        // Asks only when the number goes up: 1 to 3 asks, 3 to 3 doesn't. No returns before
        // anything was sent.
        if (c.dialect && *c.dialect > m_current.dialect
            && !platform::confirm(QStringLiteral("Raise the SQL dialect of %1 from %2 to %3?\n\nThere is no way "
                                                 "back. Double-quoted texts in the database's code then name "
                                                 "objects, and dates and exact numbers behave as dialect 3 says.")
                                      .arg(databaseDisplayName(database->text()))
                                      .arg(m_current.dialect)
                                      .arg(*c.dialect),
                                  this))
            return;
        struct Outcome {
            std::vector<maintenance::PropertyResult> results;
            maintenance::DatabaseProperties after;
        };
        // The work gets copies of the path, the changes and the baseline, so it needs neither the
        // widgets nor the members while it runs.
        Outcome outcome = waitForServer(
            m_context, QStringLiteral("Changing the properties of %1\u2026").arg(databaseDisplayName(database->text())),
            [server = maintenanceServer(m_context), db = database->text().toStdString(), c,
             current = m_current](platform::WorkControl&) {
                Outcome o;
                // The header is read after the changes, also when one was refused, so that the
                // boxes can show what the database holds then.
                o.results = maintenance::applyProperties(server, db, c, current);
                o.after = maintenance::readProperties(server, db);
                return o;
            });
        m_results = outcome.results;
        // Only the last result is tested, which relies on applyProperties adding nothing after a
        // refused request. With done, done, refused the text gets two "Done:" lines and one
        // "Refused:" line. An empty list counts as success.
        if (!m_results.empty() && !m_results.back().done) {
            // Comes before the throw, so that a second OK is compared with the new state and
            // doesn't ask again for what is already done.
            showValues(outcome.after);
            QString text;
            for (const maintenance::PropertyResult& r : m_results)
                if (r.done)
                    text += QStringLiteral("Done: ") + resultLine(r) + QLatin1Char('\n');
            const maintenance::PropertyResult& refused = m_results.back();
            text += QStringLiteral("Refused: ") + resultLine(refused) + QStringLiteral("\n\n")
                    + QString::fromStdString(refused.message);
            throw fb::Error(0, text.toStdString());
        }
        QDialog::accept();
    });
}

void ShowProperties(const ActionContext& context, const QString& databasePath)
{
    // Lives to the end of the function, so polling also rests while the dialog and the closing
    // message are open.
    PollingPause pause(*context.polling);
    // If this read throws, the function ends here and no dialog appears.
    const maintenance::DatabaseProperties properties = waitForServer(
        context, QStringLiteral("Reading the header page of %1\u2026").arg(databaseDisplayName(databasePath)),
        [server = maintenanceServer(context), db = databasePath.toStdString()](platform::WorkControl&) {
            return maintenance::readProperties(server, db);
        });
    PropertiesDialog dialog(context, databasePath, properties, context.owner);
    // When the session ends, exec() returns as after Cancel and no result message follows.
    whenSessionEnds(context, &dialog, [&dialog] { dialog.reject(); });
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The done flags need no test here: the dialog is accepted only if the last result was done,
    // and the list ends at the first refusal.
    QString text;
    for (const maintenance::PropertyResult& r : dialog.results())
        text += resultLine(r) + QLatin1Char('\n');
    platform::showMessage(platform::MsgKind::Information,
                          text.isEmpty() ? QStringLiteral("Nothing was changed.")
                                         : QStringLiteral("Changed:\n") + text.trimmed(),
                          platform::Ok, context.owner);
}

} // namespace actions
