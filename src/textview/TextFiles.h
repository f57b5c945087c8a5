#pragma once

#include <QByteArray>
#include <QString>

namespace textview {

// Writes bytes to a file, replacing it; the old file stays intact when writing fails.
// Throws std::runtime_error with a message naming the file.
void writeFileBytes(const QString& fileName, const QByteArray& bytes);

// The text in the system's 8-bit encoding (the locale's), without a byte-order mark.
QByteArray localEncoded(const QString& text);

// Decodes a file's bytes in the system's encoding.
QString localDecoded(const QByteArray& bytes);

// The name Save HTML writes to: ".html" appended when the file-name part has no ".".
QString htmlExportFileName(const QString& fileName);

// The name the HTML save dialog offers after a file was saved under `lastName`: the same
// name with the suffix ".html" in place of its own ("allmeta.sql" -> "allmeta.html"); a
// name that ends in ".htm" or ".html" already, and the empty name, as they are.
QString htmlSuggestion(const QString& lastName);

// A file filter written as description|patterns pairs ("SQL Files (*.sql)|*.sql") in the
// form the platform's file dialogs take ("SQL Files (*.sql)").
QString platformFileFilter(const QString& filter);

} // namespace textview
