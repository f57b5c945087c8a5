/*
 * Adapts QScintilla's SQL lexer to the text window by replacing its comment colour, its fonts and
 * its main keyword list. Colours and fonts are set independently, so SetEditorFont leaves a chosen
 * comment colour alone. The dialect is merely stored and takes effect when keywords() is next
 * asked for the list.
 */
#include "textview/SqlHighlighter.h"

namespace {

// Reserved and non-reserved words of InterBase 6 and Firebird SQL, PSQL and their types.
const char* const interbaseKeywords =
    "action active add admin after all alter and any as asc ascending at auto autoddl avg "
    "based basename base_name before begin between bigint blob blobedit boolean both break "
    "buffer by cache cascade case cast char character character_length char_length check "
    "check_point_length close coalesce collate collation column commit committed compiletime "
    "computed conditional connect constraint containing continue count create cross cstring "
    "current current_connection current_date current_role current_time current_timestamp "
    "current_transaction current_user cursor database date day db_key debug dec decimal declare "
    "default delete deleting desc descending describe descriptor disconnect display distinct do "
    "domain double drop echo edit else end entry_point escape event exception execute exists "
    "exit extern external extract false fetch file filter first float for foreign found free_it "
    "from full function gdscode generator gen_id global goto grant group group_commit_wait_time "
    "having help hour if iif immediate in inactive index indicator init inner input input_type "
    "insert inserting int integer into is isolation isql join key last leading leave left length "
    "lev level like list lock log logfile log_buffer_size long manual max maximum maximum_segment "
    "max_segment merge message min minimum minute module_name month names national natural nchar "
    "next no noauto not null nullif nulls num_log_buffs num_log_buffers numeric octet_length of "
    "on only open option or order outer output output_type overflow package page pagelength pages "
    "page_size parameter password percent plan position post_event precision prepare preserve "
    "primary privileges procedure protected public quit raw_partitions rdb$db_key read real record "
    "record_version recreate references release reserv reserve restart restrict retain return "
    "returning returning_values returns revoke right role rollback row_count rows runtime "
    "savepoint schema second segment select set shadow shared shell show singular size skip "
    "smallint snapshot some sort sqlcode sqlerror sqlwarning stability starting starts statement "
    "static statistics sub_type substring sum suspend table temporary terminator then time "
    "timestamp to trailing transaction translate translation trigger trim true type uncommitted "
    "union unique unknown update updating upper user using value values varchar variable varying "
    "version view wait wait_time weekday when whenever where while with work write year yearday";

} // namespace

TSynSQLSyn::TSynSQLSyn(QObject* parent) : QsciLexerSQL(parent)
{
    // Uses the setter so that the seven comment styles start out in one colour.
    SetCommentForeground(QColor(0x00, 0x80, 0x00));   // green
}

QColor TSynSQLSyn::CommentForeground() const
{
    // Comment stands for the whole group, because the setter colours the group together.
    return color(Comment);
}

void TSynSQLSyn::SetCommentForeground(const QColor& c)
{
    // Keep this list in step with isCommentStyle: a style missing here would keep the lexer's
    // colour, one missing there would lose its forced slant.
    for (int style : {Comment, CommentLine, CommentDoc, PlusComment, CommentLineHash, CommentDocKeyword,
                      CommentDocKeywordError})
        setColor(c, style);
}

bool TSynSQLSyn::isCommentStyle(int style)
{
    switch (style) {
    case Comment:
    case CommentLine:
    case CommentDoc:
    case PlusComment:
    case CommentLineHash:
    case CommentDocKeyword:
    case CommentDocKeywordError: return true;
    default: return false;
    }
}

void TSynSQLSyn::SetEditorFont(const QFont& font)
{
    // Must precede the loop, since defaultFont(style) falls back to this font for styles that have
    // none of their own.
    setDefaultFont(font);
    // QuotedOperator has the highest style number of the lexer, and numbers that it leaves unused
    // do no harm here.
    for (int style = 0; style <= QuotedOperator; ++style) {
        // Weight, slant and underline come from the lexer's defaults, not from the fonts now in
        // use, so repeated calls do not pile up attributes.
        const QFont styleDefault = defaultFont(style);
        QFont f = font;
        f.setBold(styleDefault.bold());
        f.setItalic(styleDefault.italic() || isCommentStyle(style));
        f.setUnderline(styleDefault.underline());
        setFont(f, style);
    }
}

const char* TSynSQLSyn::keywords(int set) const
{
    // Set 1 is the lexer's main keyword set. Its words must be lower case and separated by spaces,
    // because Scintilla lowers a word before looking it up. Other sets and the standard dialect
    // use the base class's lists.
    if (set == 1 && m_dialect == sqlInterbase6)
        return interbaseKeywords;
    return QsciLexerSQL::keywords(set);
}
