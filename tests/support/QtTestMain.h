#pragma once

// Widget tests need an application object; a test file that includes this header
// and writes VIGILO_QT_TEST_MAIN() gets a main() that creates one on the offscreen
// platform before running the tests. Windows are fitted to the screen as in the program.
#include "platform/ScreenFit.h"

#include <QApplication>
#include <gtest/gtest.h>

#define VIGILO_QT_TEST_MAIN()                                                \
    int main(int argc, char** argv)                                          \
    {                                                                        \
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))                   \
            qputenv("QT_QPA_PLATFORM", "offscreen");                         \
        QApplication app(argc, argv);                                        \
        platform::fitWindowsToScreen();                                      \
        ::testing::InitGoogleTest(&argc, argv);                              \
        return RUN_ALL_TESTS();                                              \
    }

#include <QString>
#include <QStringList>
#include <ostream>

// Readable values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << "{\"" << l.join(QStringLiteral("\", \"")).toStdString() << "\"}";
}
