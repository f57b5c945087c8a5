/*
 * Keeps the configured tools in the key store and mirrors their titles in ToolTitleList. Adding
 * and editing change the list and the store side by side, while deleting renumbers the stored
 * values and then reads the titles back from them. DeleteTool leaves "Count" alone, so its caller
 * must follow it with WriteToolCount; otherwise the next LoadToolTitles would list an empty title
 * for the index that is gone.
 */
#include "tools/ToolStore.h"

#include "platform/KeyStore.h"
#include "settings/VigiloGlb.h"

QStringList ToolTitleList;

namespace {

const QString kCount = QStringLiteral("Count");

// DeleteTool finds a tool's new index from the position of its values, four to a tool, so a new
// tool must write exactly these four, one after another.
void writeEntry(platform::KeyStore& registry, int index, const ToolEntry& tool)
{
    registry.writeString(TitleValue(index), tool.Title);
    registry.writeString(PathValue(index), tool.Path);
    registry.writeString(WorkingDirValue(index), tool.WorkingDir);
    registry.writeString(ParamsValue(index), tool.Params);
}

} // namespace

QString TitleValue(int index) { return QStringLiteral("Title%1").arg(index); }
QString PathValue(int index) { return QStringLiteral("Path%1").arg(index); }
QString WorkingDirValue(int index) { return QStringLiteral("WorkingDir%1").arg(index); }
QString ParamsValue(int index) { return QStringLiteral("Params%1").arg(index); }

void LoadToolTitles()
{
    // Cleared before the early return, so a missing key leaves an empty list and not the titles of
    // an earlier load.
    ToolTitleList.clear();
    platform::KeyStore registry;
    if (!registry.openKey(ToolsKey, false) || !registry.valueExists(kCount))
        return;
    // Every tool has values in the key, so a Count beyond the number of values is not
    // one this program wrote; listing millions of empty titles would freeze the window.
    const int count = std::min<qsizetype>(registry.readInteger(kCount), registry.valueNames().size());
    for (int i = 0; i < count; ++i)
        ToolTitleList << registry.readString(TitleValue(i));
}

ToolEntry ReadToolEntry(int index)
{
    platform::KeyStore registry;
    ToolEntry tool;
    if (!registry.openKey(ToolsKey, false))
        return tool;
    tool.Title = registry.readString(TitleValue(index));
    tool.Path = registry.readString(PathValue(index));
    tool.WorkingDir = registry.readString(WorkingDirValue(index));
    tool.Params = registry.readString(ParamsValue(index));
    return tool;
}

void AddTool(const ToolEntry& tool)
{
    ToolTitleList << tool.Title;
    platform::KeyStore registry;
    registry.openKey(ToolsKey, true);
    // "Count" is also the next free index: with a Count of 2 the tool gets Title2 to Params2 and
    // Count becomes 3. It is written last, so an error thrown while the values are written leaves
    // the old number.
    const int n = registry.valueExists(kCount) ? registry.readInteger(kCount) : 0;
    writeEntry(registry, n, tool);
    registry.writeInteger(kCount, n + 1);
}

void EditTool(int index, const ToolEntry& tool)
{
    // The range check protects the list only; the store is written for whatever index comes in, so
    // callers pass the index of an existing tool.
    if (index >= 0 && index < ToolTitleList.size())
        ToolTitleList[index] = tool.Title;
    platform::KeyStore registry;
    registry.openKey(ToolsKey, true);
    writeEntry(registry, index, tool);
}

void DeleteTool(int index, int itemCount)
{
    platform::KeyStore registry;
    registry.openKey(ToolsKey, true);
    registry.deleteValue(TitleValue(index));
    registry.deleteValue(PathValue(index));
    registry.deleteValue(WorkingDirValue(index));
    registry.deleteValue(ParamsValue(index));

    // The values stand in groups of four per tool in tool order, so the position of a
    // value among the others gives its tool's new index.
    QStringList names = registry.valueNames();
    // "Count" belongs to no tool and would shift the position of the names after it.
    names.removeAll(kCount);
    for (int k = 0; k < names.size(); ++k) {
        const QString& name = names[k];
        // When tool 1 of three is deleted, Title2 to Params2 stand at positions 4 to 7, and 4 / 4
        // to 7 / 4 give the new index 1. Going upwards frees each name before the next tool needs
        // it.
        const int q = k / 4;
        if (name.startsWith(QLatin1String("Title")))
            registry.renameValue(name, TitleValue(q));
        else if (name.startsWith(QLatin1String("Path")))
            registry.renameValue(name, PathValue(q));
        else if (name.startsWith(QLatin1String("WorkingDir")))
            registry.renameValue(name, WorkingDirValue(q));
        else if (name.startsWith(QLatin1String("Params")))
            registry.renameValue(name, ParamsValue(q));
    }

    ToolTitleList.clear();
    // itemCount still includes the deleted tool, so the last index left is itemCount - 2: three
    // tools leave Title0 and Title1, a single one leaves the list empty.
    for (int n = 0; n <= itemCount - 2; ++n)
        ToolTitleList << registry.readString(TitleValue(n));
}

void WriteToolCount(int count)
{
    platform::KeyStore registry;
    registry.openKey(ToolsKey, true);
    registry.writeInteger(kCount, count);
}

// Nothing is quoted here, so a path with blanks must already carry its quotes in Path.
QString ToolCommandLine(const ToolEntry& tool) { return tool.Path + QLatin1Char(' ') + tool.Params; }
