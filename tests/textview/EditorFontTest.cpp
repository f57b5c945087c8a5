// The text window's editor keeps a fixed-pitch font whatever the system makes of
// "Courier New". ctest runs this test once per font set (FONTCONFIG_FILE); the variable
// VIGILO_FONTSET names the set:
//   courier-fixed         "Courier New" resolves to a fixed-pitch face: it is kept
//   courier-proportional  "Courier New" resolves to a proportional face, the system's
//                         fixed font to a fixed-pitch one
//   all-proportional      both resolve to proportional faces; a fixed-pitch family exists
#include "textview/SqlHighlighter.h"
#include "textview/SynEditor.h"

#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace {

QFont requested(const QString& family)
{
    QFont f(family, 10);
    f.setStyleHint(QFont::TypeWriter);
    return f;
}

// Every character of the font advances by the same width.
void expectMonospaced(const QFont& font, const char* what)
{
    SCOPED_TRACE(what);
    const QFontInfo info(font);
    EXPECT_TRUE(info.fixedPitch()) << info.family().toStdString();
    const QFontMetricsF metrics(font);
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiiiii")), metrics.horizontalAdvance(QStringLiteral("WWWWWW")))
        << info.family().toStdString();
}

} // namespace

TEST(EditorFont, IsFixedPitchUnderTheFontSet)
{
    const QString set = qEnvironmentVariable("VIGILO_FONTSET");
    ASSERT_FALSE(set.isEmpty()) << "run by ctest, which sets FONTCONFIG_FILE and VIGILO_FONTSET";

    // The font set does to the requested families what its name says.
    const bool courierFixed = set == QLatin1String("courier-fixed");
    ASSERT_EQ(QFontInfo(requested(QStringLiteral("Courier New"))).fixedPitch(), courierFixed);
    ASSERT_EQ(QFontInfo(requested(QStringLiteral("monospace"))).fixedPitch(), set != QLatin1String("all-proportional"));

    TSynEdit editor;
    TSynSQLSyn highlighter;
    editor.SetHighlighter(&highlighter);
    expectMonospaced(editor.EditorFont(), "editor");
    expectMonospaced(editor.GutterFont(), "gutter");
    expectMonospaced(highlighter.font(QsciLexerSQL::Keyword), "keywords");
    expectMonospaced(highlighter.font(QsciLexerSQL::Comment), "comments");
    EXPECT_EQ(editor.EditorFont().pointSize(), 10);
    EXPECT_EQ(editor.GutterFont().pointSize(), 8);
    if (courierFixed) {
        EXPECT_EQ(editor.EditorFont().family(), "Courier New");
    }
}
