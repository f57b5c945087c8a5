#pragma once

// The DDL of a database's objects in a modal text window: one category of objects, the
// whole database, or one table with its templates below.

#include "actions/ActionContext.h"
#include "fb/Extract.h"

#include <QString>

namespace actions {

// The question asked before the kinds that can take long (whole database, stored procedures,
// triggers).
extern const QString LongRunConfirmation;
// What an extraction that gives nothing shows instead of a window.
extern const QString NoMetadataMessage;

bool AsksBeforeExtracting(fb::MetadataKind kind);

// What the text window of an extraction shows, after the database's name in its caption:
// "Domains", "All metadata", "Table CUSTOMER".
QString MetadataSubject(fb::MetadataKind kind, const QString& objectName);

// Pauses polling for its whole run; asks first for the long kinds (No or Escape ends it);
// attaches to the database (its path as the server reported it) for the extraction only;
// shows "Keine Metadaten vorhanden." for an empty result, else a modal text window with
// the DDL and the text to append. The object name names the table for the kind Table. A
// failure leaves as an exception before any window opens.
void ShowMetadata(const ActionContext& context, const QString& databasePath, fb::MetadataKind kind,
                  const QString& objectName, const QString& textToAppend);

} // namespace actions
