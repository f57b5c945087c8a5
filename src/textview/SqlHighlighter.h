#pragma once

#include <Qsci/qscilexersql.h>

#include <QFont>
#include <QString>

// The SQL highlighter of the text window: the InterBase 6 / Firebird dialect, comments
// green, all other styles as the lexer has them, drawn in one font.
class TSynSQLSyn : public QsciLexerSQL {
    Q_OBJECT
public:
    enum TSQLDialect { sqlStandard, sqlInterbase6 };

    explicit TSynSQLSyn(QObject* parent = nullptr);

    TSQLDialect SQLDialect() const { return m_dialect; }
    void SetSQLDialect(TSQLDialect dialect) { m_dialect = dialect; }

    // "SQL Files (*.sql)|*.sql"
    QString DefaultFilter() const { return QStringLiteral("SQL Files (*.sql)|*.sql"); }

    // The colour of comments (green by default).
    QColor CommentForeground() const;
    void SetCommentForeground(const QColor& color);

    // Draws every style in this font, keeping each style's weight and slant.
    void SetEditorFont(const QFont& font);

    const char* keywords(int set) const override;

    // The styles that hold comments.
    static bool isCommentStyle(int style);

private:
    TSQLDialect m_dialect = sqlInterbase6;
};
