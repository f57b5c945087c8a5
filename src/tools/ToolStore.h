#pragma once

#include <QString>
#include <QStringList>

// One configured external tool. None of the fields is checked; each may be empty.
struct ToolEntry {
    QString Title;        // the name in the tools dialog and the Tools menu
    QString Path;         // the program
    QString WorkingDir;   // the folder it starts in
    QString Params;       // written after the program on the command line
};

// The titles of all tools in index order (entry i is the title of tool i). Filled by
// LoadToolTitles when the main window is created, kept in step with the key store by
// the tools dialog, read by the Tools menu.
extern QStringList ToolTitleList;

// The tools live in the key store below ToolsKey: "Count" (32-bit integer) and for each
// tool i the strings "Title<i>", "Path<i>", "WorkingDir<i>", "Params<i>", numbered from 0
// without gaps. Each function opens the key anew; store errors leave as
// platform::RegistryError (or platform::FileError when the store cannot be written).

// Fills ToolTitleList from the store (empty when the key or "Count" is missing).
void LoadToolTitles();

// The four values of tool index; empty strings for missing values or a missing key.
ToolEntry ReadToolEntry(int index);

// Appends a tool: its title to ToolTitleList, then its four values at index "Count"
// (0 when missing), then "Count" + 1. Creates the key when missing.
void AddTool(const ToolEntry& tool);

// Replaces tool index: its title in ToolTitleList, then its four values in the store;
// "Count" and the order of the values stay.
void EditTool(int index, const ToolEntry& tool);

// Removes tool index of the itemCount tools the tools dialog lists: deletes its four
// values, renumbers the values of the later tools down by one (by renaming each value
// by its position in the key) and rebuilds ToolTitleList from the store. "Count" is
// written afterwards by WriteToolCount.
void DeleteTool(int index, int itemCount);
void WriteToolCount(int count);

// The command line of a tool: Path, one blank, Params.
QString ToolCommandLine(const ToolEntry& tool);

// The value names of tool index.
QString TitleValue(int index);
QString PathValue(int index);
QString WorkingDirValue(int index);
QString ParamsValue(int index);
