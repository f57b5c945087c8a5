/*
 * Shows the DDL of a chosen kind of metadata in a modal text window. ShowMetadata asks first for
 * the long kinds, extracts the DDL as a list of lines through withDatabase, and then fills the
 * window from that list. The window is built only after the extraction has returned a non-empty
 * result, so a refusal, a cancel or an error leaves nothing on the screen to clean up. Polling
 * stays paused from the question until the window closes.
 */
#include "actions/ShowMetadata.h"

#include "actions/DatabaseWork.h"
#include "platform/Dialogs.h"
#include "textview/IBVerboseFrm.h"

namespace actions {

const QString LongRunConfirmation = QStringLiteral("Vorgang kann lange dauern.  Trotzdem ausf\u00fchren?");
const QString NoMetadataMessage = QStringLiteral("Keine Metadaten vorhanden.");

// A kind that is missing here starts extracting without a question.
bool AsksBeforeExtracting(fb::MetadataKind kind)
{
    return kind == fb::MetadataKind::Database || kind == fb::MetadataKind::StoredProcedures
        || kind == fb::MetadataKind::Triggers;
}

// Only Table uses the object name, for instance "Table CUSTOMER"; the other kinds ignore it. The
// switch has no default, so a kind without a case falls through to the empty string.
QString MetadataSubject(fb::MetadataKind kind, const QString& objectName)
{
    using fb::MetadataKind;
    switch (kind) {
    case MetadataKind::Database: return QStringLiteral("All metadata");
    case MetadataKind::Domains: return QStringLiteral("Domains");
    case MetadataKind::Table: return QStringLiteral("Table %1").arg(objectName);
    case MetadataKind::Views: return QStringLiteral("Views");
    case MetadataKind::StoredProcedures: return QStringLiteral("Stored procedures");
    case MetadataKind::ExternalFunctions: return QStringLiteral("External functions");
    case MetadataKind::Generators: return QStringLiteral("Generators");
    case MetadataKind::Exceptions: return QStringLiteral("Exceptions");
    case MetadataKind::BlobFilters: return QStringLiteral("Blob filters");
    case MetadataKind::Roles: return QStringLiteral("Roles");
    case MetadataKind::Triggers: return QStringLiteral("Triggers");
    case MetadataKind::ForeignKeys: return QStringLiteral("Foreign keys");
    case MetadataKind::Indexes: return QStringLiteral("Indexes");
    }
    return QString();
}

void ShowMetadata(const ActionContext& context, const QString& databasePath, fb::MetadataKind kind,
                  const QString& objectName, const QString& textToAppend)
{
    // Declared before the question, so that the pause covers every return below as well as the
    // time the window is open.
    PollingPause pause(*context.polling);
    if (AsksBeforeExtracting(kind) && !platform::confirm(LongRunConfirmation, context.owner))
        return;

    const QString what = QStringLiteral("Reading metadata of %1\u2026").arg(databaseDisplayName(databasePath));
    const std::vector<std::string> items =
        withDatabase(context, databasePath.toStdString(), what,
                     [kind, object = objectName.toStdString()](fb::Attachment& db, platform::WorkControl& control) {
                         fb::Extract extract(db);
                         // The catalogue is read first, the lines written after.
                         control.setProgress(QStringLiteral("reading the catalogue"));
                         // The callback is also the cancel point: the exception thrown here leaves
                         // through extractObject. A count of 0 keeps the catalogue text standing
                         // until the first line is written.
                         extract.setProgress([&control](size_t lines) {
                             control.throwIfCancelled();
                             if (lines > 0)
                                 control.setProgress(QStringLiteral("%L1 lines").arg(static_cast<qulonglong>(lines)));
                         });
                         // Grants are asked for only with a single table.
                         extract.extractObject(kind, object, {.grants = kind == fb::MetadataKind::Table});
                         return extract.items();
                     });
    if (items.empty()) {
        platform::showMessage(platform::MsgKind::Plain, NoMetadataMessage, platform::Ok, context.owner);
        return;
    }
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(items.size()));
    for (const std::string& line : items)
        lines << QString::fromStdString(line);
    TfrmVerbose window(context.owner);
    // The caption reads like "NAME: Domains", with the display name of the database in front.
    window.setSubject(databaseDisplayName(databasePath) + QStringLiteral(": ") + MetadataSubject(kind, objectName));
    // Must come before the append below, which reads the text back from the window and sets it
    // again as a whole.
    window.lines().Assign(lines);
    // The text continues the last DDL line: the templates begin with a line of one blank,
    // so their heading stands on the line after the DDL.
    if (!textToAppend.isEmpty())
        window.lines().SetText(window.lines().Text() + textToAppend);
    window.showModal();
}

} // namespace actions
