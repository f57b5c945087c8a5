#pragma once

// A private key store for tests of the tool list: $XDG_CONFIG_HOME points to a
// temporary folder, and the key paths are built as the main window builds them.

#include "platform/KeyStore.h"
#include "settings/VigiloGlb.h"
#include "support/QtTestMain.h"
#include "tools/ToolStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace tooltest {

class StoreTest : public ::testing::Test {
protected:
    using Values = std::vector<std::pair<QString, QString>>;

    QTemporaryDir configHome;
    QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");

    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
        reset();
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_HOME", oldConfigHome);
        ToolTitleList.clear();
    }

    // An empty store with only the program's root key, as after the first start.
    void reset()
    {
        QFile::remove(platform::KeyStore::defaultStoreFile());
        platform::KeyStore registry;
        InitSettingsKeys(registry);
        ToolTitleList.clear();
    }

    // Adds tools "T<i>" with program "P<i>", folder "W<i>" and parameters "A<i>".
    void addTools(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QString n = QString::number(ToolTitleList.size());
            AddTool({"T" + n, "P" + n, "W" + n, "A" + n});
        }
    }

    // Every value of the tools key in the key's order; integers as decimal text.
    static Values values()
    {
        Values out;
        platform::KeyStore registry;
        if (!registry.openKey(ToolsKey, false))
            return out;
        for (const QString& name : registry.valueNames()) {
            QString value;
            try {
                value = registry.readString(name);
            } catch (const platform::RegistryError&) {
                value = QString::number(registry.readInteger(name));
            }
            out.emplace_back(name, value);
        }
        return out;
    }

    static QStringList valueNames()
    {
        QStringList names;
        for (const auto& v : values())
            names << v.first;
        return names;
    }
};

} // namespace tooltest
