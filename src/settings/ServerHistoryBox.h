#pragma once

// The server-name history in the connection panel's server-name box, read from and written
// to ServerHistoryFile (settings/VigiloGlb.h) with the logic of namespace history there: the
// box's list stays sorted without regard to letter case whatever these functions add.

#include <QString>

class QComboBox;

//
// Fills the list from ServerHistoryFile when that file exists (else leaves it as it is).
// A file that cannot be read, or that is too large for a list of names, throws
// platform::FileError; the list then stays as it was and SaveServerHistory will not
// replace that file.
void LoadServerHistory(QComboBox* list);
// Adds name unchanged unless it is blank or already listed (letter case ignored).
void AddServerName(QComboBox* list, const QString& name);
// Writes the list, one name a line, atomically replacing ServerHistoryFile.
void SaveServerHistory(QComboBox* list);
