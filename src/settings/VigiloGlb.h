#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform { class KeyStore; }

// Key paths in the key store, absolute below HKEY_CURRENT_USER (they start with "\"):
// "\Ordwell\Settings" and "\Ordwell\Settings\Tools". Built once by the main window.
extern QString SettingsKey;
extern QString ToolsKey;

// Full path of the server-name history file, computed once at program start. While it
// is empty (a window made without the program's start) no history file is used.
extern QString ServerHistoryFile;

// Opens the program's root key "Ordwell" (creating it when missing), builds SettingsKey
// and ToolsKey from the path the store reports for it, and closes the key again.
void InitSettingsKeys(platform::KeyStore& registry);

// The default password of the connection panel: the string value "DefaultPassword"
// in SettingsKey when it is there, else the shipped value. Nothing ever writes it.
QString DefaultPassword();
inline constexpr const char* ShippedDefaultPassword = "bluefjord";

// Whether a refresh brings back the tree's expanded entries and its selection (matched by
// caption and parent): the integer value "KeepTreeState" in SettingsKey, off when missing.
// Setting it writes the value at once.
bool KeepTreeState();
void SetKeepTreeState(bool keep);

// The logic behind the server-name history (settings/ServerHistoryBox.h fills the box with it),
// without a widget.
namespace history {

// Largest history file read; a larger one is not a list of server names.
inline constexpr qint64 MaxFileBytes = 256 * 1024;

// The names of a history file's content: lines end at CR LF, a lone CR or a lone LF;
// a last line without an end counts; the text ends at the first NUL byte; empty lines
// are kept; nothing is trimmed. The bytes are in the system's 8-bit encoding.
QStringList parse(const QByteArray& content);
// Every name followed by CR LF, in the system's 8-bit encoding; parse gives the names back.
QByteArray format(const QStringList& names);

// Order of the list: without regard to letter case, by the user's locale.
int compare(const QString& a, const QString& b);
// Where name goes in a sorted list: after the names that sort equal to it.
qsizetype insertPosition(const QStringList& sorted, const QString& name);
// Sorts a list in that order; names that sort equal keep their order.
QStringList sorted(QStringList names);
// True when name has a character other than blanks and control characters.
bool hasText(const QString& name);
// True when the list holds name, comparing whole strings without regard to letter case.
bool contains(const QStringList& names, const QString& name);

} // namespace history
