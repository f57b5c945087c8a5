// The page setup dialog as a real widget: unit changes, invalid numbers, header and footer
// boxes with their fonts, and command enabling by focus.
#include "support/ScriptedDialogs.h"
#include "textview/IBPageSetup.h"
#include "textview/SynEditPrint.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

TSynEditPrint newWindowPrint()
{
    TSynEditPrint print;
    textview::addDefaultItems(print.Header, print.Footer);
    return print;
}

void chooseUnit(TPageSetupDlg& d, TUnitSystem unit)
{
    // setCurrentIndex does not emit activated(), the signal Qt sends for a user's choice, so it is
    // emitted by hand. The enum value doubles as the index, so the combo box entries must stay in
    // the order of TUnitSystem.
    d.CBUnits->setCurrentIndex(unit);
    emit d.CBUnits->activated(unit);   // as when the user picks it
}

QStringList fieldTexts(TPageSetupDlg& d)
{
    QStringList out;
    for (QLineEdit* e : d.LengthFields())
        out << e->text();
    return out;
}

// Puts text into a box as the user would type it.
void typeInto(QTextEdit* box, const QString& text)
{
    // Clearing leaves the caret at the start, and insertPlainText then works at the caret, as
    // typing would.
    box->clear();
    box->insertPlainText(text);
}

// The default locale belongs to the whole process, so it is put back on every way out of the test,
// including a failed ASSERT. The member is initialised before the constructor's body sets the new
// locale, and so holds the old one.
struct ScopedLocale {
    explicit ScopedLocale(const QLocale& l) : previous(QLocale()) { QLocale::setDefault(l); }
    ~ScopedLocale() { QLocale::setDefault(previous); }
    QLocale previous;
};

} // namespace

// The lengths are labelled in words, not by the print engine's names for them.
TEST(PageSetup, TheFieldsAreLabelledInWords)
{
    TPageSetupDlg d;
    const struct {
        QLineEdit* field;
        QString label;
    } fields[] = {
        {d.EditLeft, "Left:"},
        {d.EditGutter, "Gutter"},
        {d.EditHeader, "Header:"},
        {d.EditHFInternalMargin, "Internal margin of header and footer:"},
        {d.EditLeftHFTextIndent, "Left text indent of header and footer:"},
        {d.EditRightHFTextIndent, "Right text indent of header and footer:"},
    };
    const QList<QLabel*> labels = d.Margins->findChildren<QLabel*>();
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field->objectName().toStdString());
        // A label is tied to its field by the buddy relation, not by position or name. A field
        // without a buddy label fails the next check before the iterator is dereferenced.
        const auto found = std::find_if(labels.begin(), labels.end(), [&](QLabel* l) { return l->buddy() == f.field; });
        ASSERT_NE(found, labels.end());
        EXPECT_EQ((*found)->text(), f.label);
    }
    for (QLabel* l : labels)
        EXPECT_FALSE(l->text().contains(QLatin1String("HF"))) << l->text().toStdString();
}

TEST(PageSetup, UnitChangesConvertTheShownFields)
{
    ScopedLocale c(QLocale::c());
    testsupport::ScriptedDialogs dialogs;
    TSynEditPrint print = newWindowPrint();
    TPageSetupDlg d;
    d.LoadFromPrint(print);
    EXPECT_EQ(d.windowTitle(), "Page Setup");
    EXPECT_EQ(d.PageControl->tabText(0), "Margins && Options");
    EXPECT_EQ(d.PageControl->tabText(1), "Header && Footer");
    // The texts come in the order of LengthFields(), beginning with Left and ending with the
    // internal margin. Where a number stands matters for the invalid-number tests, because fields
    // are read in this order.
    EXPECT_EQ(fieldTexts(d), QStringList({"25", "15", "25", "25", "0", "15", "15", "2", "2", "0.5"}));
    EXPECT_EQ(d.CBUnits->currentText(), "mm");

    // The steps run on one dialog, each starting from the result of the one before. 25 mm is
    // 0.98425 inch and shows as 0.984; reading that text back would give 24.99 mm. The last step
    // therefore shows 25 only if an unedited text is not parsed again and the exact length is
    // kept.
    const struct {
        TUnitSystem unit;
        QString left;
        QString internal;
    } steps[] = {
        {usCM, "2.5", "0.05"},
        {usMM, "25", "0.5"},
        {usInch, "0.984", "0.02"},   // rounded for the box
        {muThousandthsOfInches, "984", "20"},
        {usMM, "25", "0.5"},   // texts left as shown keep their exact lengths
    };
    for (const auto& s : steps) {
        chooseUnit(d, s.unit);
        EXPECT_EQ(d.EditLeft->text(), s.left) << textview::unitCaption(s.unit).toStdString();
        EXPECT_EQ(d.EditHFInternalMargin->text(), s.internal) << textview::unitCaption(s.unit).toStdString();
    }
    // All fields are written again in the standard format.
    d.EditLeft->setText("25.0");
    // "25.0" differs from the text the dialog wrote, so it is parsed as an edit: 25 mm becomes 2.5
    // cm, and the way back writes it as "25".
    chooseUnit(d, usCM);
    chooseUnit(d, usMM);
    EXPECT_EQ(d.EditLeft->text(), "25");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST(PageSetup, UnitChangeStartsFromThePrintComponentsUnitAndLocale)
{
    ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    TSynEditPrint print = newWindowPrint();
    // The unit is set before the length, because SetLeft takes its number in the current unit: 1
    // means one inch here, which is 25.4 mm and shows as 2,54 cm. Top was never set and keeps its
    // default of 25 mm, shown as 2,5.
    print.Margins.SetUnitSystem(usInch);
    print.Margins.SetLeft(1);
    TPageSetupDlg d;
    d.LoadFromPrint(print);
    EXPECT_EQ(d.CBUnits->currentText(), "Inches");
    EXPECT_EQ(d.EditLeft->text(), "1");
    chooseUnit(d, usCM);
    EXPECT_EQ(d.EditLeft->text(), "2,54");
    EXPECT_EQ(d.EditTop->text(), "2,5");
}

TEST(PageSetup, InvalidNumberDuringAUnitChange)
{
    ScopedLocale c(QLocale::c());
    testsupport::ScriptedDialogs dialogs;
    TSynEditPrint print = newWindowPrint();
    TPageSetupDlg d;
    d.LoadFromPrint(print);
    d.show();
    QApplication::processEvents();
    // A valid edit before the bad one shows where reading stops: Left comes before Top in the
    // field order, so 30 mm is taken over and shown as 3 cm.
    d.EditLeft->setText("30");
    d.EditTop->setText("abc");
    chooseUnit(d, usCM);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Invalid number!");
    EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::Error);
    EXPECT_EQ(dialogs.messages[0].buttons, platform::Ok);
    // focusWidget() is the dialog's own record of its focus child, so the check does not depend on
    // the window system making the dialog the active window.
    EXPECT_EQ(d.focusWidget(), d.EditTop);
    // The change completes: Left was read, Top and the fields after it show the record's values.
    EXPECT_EQ(d.CBUnits->currentText(), "cm");
    EXPECT_EQ(fieldTexts(d), QStringList({"3", "1.5", "2.5", "2.5", "0", "1.5", "1.5", "0.2", "0.2", "0.05"}));
}

TEST(PageSetup, InvalidNumberWhenStoring)
{
    ScopedLocale c(QLocale::c());
    testsupport::ScriptedDialogs dialogs;
    TSynEditPrint print = newWindowPrint();
    TPageSetupDlg d;
    d.LoadFromPrint(print);
    // Without activated() no conversion runs, so the boxes still hold millimetre texts while the
    // chosen unit is cm. Storing then reads each text in the chosen unit: "3" in Left means 3 cm,
    // or 30 mm.
    d.CBUnits->setCurrentIndex(usCM);   // chosen, then OK before any conversion
    d.EditLeft->setText("3");
    // An empty box is an invalid number, not zero. Right comes before Top, so the valid "4" in Top
    // is never read, and one message is shown instead of one per field.
    d.EditRight->setText("");
    d.EditTop->setText("4");
    d.CBMirrorMargins->setChecked(true);
    d.CBWrap->setChecked(false);
    d.StoreToPrint(print);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Invalid number!");
    EXPECT_EQ(print.Margins.UnitSystem(), usCM);
    EXPECT_DOUBLE_EQ(print.Margins.MM(textview::MarginField::Left), 30);
    EXPECT_DOUBLE_EQ(print.Margins.MM(textview::MarginField::Right), 15);   // the invalid field keeps its value
    EXPECT_DOUBLE_EQ(print.Margins.MM(textview::MarginField::Top), 25);     // and so does every field after it
    // An invalid length stops only the reading of the lengths; the check boxes are stored all the
    // same.
    EXPECT_TRUE(print.Margins.MirrorMargins);
    EXPECT_FALSE(print.Wrap);
}

TEST(PageSetup, LoadAndStoreRoundTrip)
{
    testsupport::ScriptedDialogs dialogs;
    TSynEditPrint print = newWindowPrint();
    print.LineNumbers = true;
    print.Colors = false;
    // The values set here differ from those of a new window, whose footer has only a line, so the
    // comparisons below notice a setting that was lost on the way.
    print.Footer.FrameTypes = ftBox | ftShaded;
    print.Footer.ShadedColor = QColor(Qt::yellow);
    print.Header.MirrorPosition = true;
    TPrintFont red = print.Header.DefaultFont;
    red.Font = QFont(QStringLiteral("DejaVu Serif"), 14);
    red.Font.setItalic(true);
    red.Color = Qt::red;
    // Added last, this item has index 4 in the original although its box stands between the left
    // and the right one. That makes the regrouping visible below.
    print.Header.Add("centre", red, hfaCenter, 1);

    TPageSetupDlg d;
    d.LoadFromPrint(print);
    // A box shows one line per item with a line break after each, so the text ends with a break
    // that must not become another item when stored.
    EXPECT_EQ(d.REHeaderLeft->toPlainText(), "$CAPTION$\n$TITLE$\n");
    EXPECT_EQ(d.REHeaderRight->toPlainText(), "Page: $PAGENUM$ of $PAGECOUNT$\nPrint Date: $DATE$. Time: $TIME$\n");
    EXPECT_EQ(d.REFooterLeft->toPlainText(), textview::defaultCreditLine() + "\n");
    EXPECT_TRUE(d.CBHeaderBox->isChecked());
    EXPECT_TRUE(d.CBHeaderShadow->isChecked());
    EXPECT_FALSE(d.CBHeaderLine->isChecked());
    EXPECT_TRUE(d.CBLineNumbers->isChecked());
    EXPECT_FALSE(d.CBColors->isChecked());
    EXPECT_EQ(d.PBFooterShadow->Color(), QColor(Qt::yellow));

    // Stored into a fresh object rather than back into the source, so the settings changed above
    // can only have arrived through the dialog.
    TSynEditPrint stored;
    d.StoreToPrint(stored);
    EXPECT_EQ(stored.Margins, print.Margins);
    EXPECT_TRUE(stored.LineNumbers);
    EXPECT_FALSE(stored.Colors);
    EXPECT_EQ(stored.Footer.FrameTypes, ftBox | ftShaded);
    EXPECT_EQ(stored.Footer.ShadedColor, QColor(Qt::yellow));
    EXPECT_TRUE(stored.Header.MirrorPosition);
    // Items come back grouped by box (left, center, right), with their fonts and line numbers.
    ASSERT_EQ(stored.Header.Count(), 5);
    // The original order is caption (left 1), page (right 1), title (left 2), date (right 2),
    // centre (center 1). Grouped by box this gives the indexes 0 and 2, then 4, then 1 and 3.
    const THeaderFooterItem* expected[] = {&print.Header.Item(0), &print.Header.Item(2), &print.Header.Item(4),
                                           &print.Header.Item(1), &print.Header.Item(3)};
    for (int i = 0; i < 5; ++i) {
        const THeaderFooterItem& got = stored.Header.Item(i);
        SCOPED_TRACE(got.Text.toStdString());
        EXPECT_EQ(got.Text, expected[i]->Text);
        EXPECT_EQ(got.Alignment, expected[i]->Alignment);
        EXPECT_EQ(got.LineNumber, expected[i]->LineNumber);
        EXPECT_EQ(got.Font.Font.family(), expected[i]->Font.Font.family());
        EXPECT_EQ(got.Font.Font.pointSize(), expected[i]->Font.Font.pointSize());
        EXPECT_EQ(got.Font.Font.italic(), expected[i]->Font.Font.italic());
        EXPECT_EQ(got.Font.Font.bold(), expected[i]->Font.Font.bold());
        EXPECT_EQ(got.Font.Color, expected[i]->Font.Color);
    }
    ASSERT_EQ(stored.Footer.Count(), 2);
    // The credit line was added second but stands in the left box, so it now comes before the page
    // number on the right.
    EXPECT_EQ(stored.Footer.Item(0).Text, textview::defaultCreditLine());
    EXPECT_EQ(stored.Footer.Item(0).Font.Font.pointSize(), 6);
    EXPECT_EQ(stored.Footer.Item(1).Text, "$PAGENUM$/$PAGECOUNT$");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST(PageSetup, BoxToItemsGroupsLinesByBox)
{
    TSynEditPrint print;
    TPageSetupDlg d;
    d.LoadFromPrint(print);
    typeInto(d.REHeaderLeft, "left 1\nleft 2");
    typeInto(d.REHeaderRight, "right 1");
    typeInto(d.REFooterCenter, "a\n\nb\n");   // an empty line between; a final line break
    d.StoreToPrint(print);
    ASSERT_EQ(print.Header.Count(), 3);
    const struct {
        const char* text;
        THeaderFooterAlign align;
        int line;
    } header[] = {{"left 1", hfaLeft, 1}, {"left 2", hfaLeft, 2}, {"right 1", hfaRight, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(print.Header.Item(i).Text, header[i].text);
        EXPECT_EQ(print.Header.Item(i).Alignment, header[i].align);
        EXPECT_EQ(print.Header.Item(i).LineNumber, header[i].line);
    }
    ASSERT_EQ(print.Footer.Count(), 3);
    EXPECT_EQ(print.Footer.Item(1).Text, "");
    EXPECT_EQ(print.Footer.Item(1).LineNumber, 2);
    EXPECT_EQ(print.Footer.Item(2).Text, "b");
    EXPECT_EQ(print.Footer.Item(2).Alignment, hfaCenter);
}

TEST(PageSetup, StylesAndFontsApplyToWholeLines)
{
    testsupport::ScriptedDialogs dialogs;
    TSynEditPrint print = newWindowPrint();
    {
        TPageSetupDlg d;
        d.LoadFromPrint(print);
        d.show();
        d.PageControl->setCurrentIndex(1);
        d.REHeaderLeft->setFocus();
        QApplication::processEvents();
        // The caret in the second line, somewhere in the middle.
        QTextCursor cursor(d.REHeaderLeft->document()->findBlockByNumber(1));
        // Two characters into the line, so that a command formatting only from the caret onwards,
        // or only a selection, would not pass for one that formats the whole line.
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
        d.REHeaderLeft->setTextCursor(cursor);
        // CurrentLine counts from 0, unlike the LineNumber of an item, which counts from 1.
        EXPECT_EQ(d.CurrentLine, 1);
        d.BoldCmd->trigger();
        d.UnderlineCmd->trigger();
        d.UnderlineCmd->trigger();   // twice: off again
        EXPECT_EQ(d.REHeaderLeft->textCursor().position(), cursor.position());   // the selection comes back
        // A font for the first line of the right box.
        d.REHeaderRight->setFocus();
        QApplication::processEvents();
        // The box opens with its caret in the first line already (showing its start).
        EXPECT_EQ(d.REHeaderRight->textCursor().blockNumber(), 0);
        d.REHeaderRight->setTextCursor(QTextCursor(d.REHeaderRight->document()->firstBlock()));
        // The scripted dialog answers with the entries of this list. A font stands for OK and
        // std::nullopt for Cancel, so it has to be filled before each FontCmd.
        dialogs.fonts = {QFont(QStringLiteral("DejaVu Serif"), 12)};
        d.FontCmd->trigger();
        dialogs.fonts = {std::nullopt};   // cancelled: nothing changes
        d.FontCmd->trigger();
        d.StoreToPrint(print);
    }
    // Storing has grouped the items by box, so the title is at index 1 and no longer at 2, and the
    // page line follows at 2 as the first right item.
    const THeaderFooterItem& title = print.Header.Item(1);
    ASSERT_EQ(title.Text, "$TITLE$");
    EXPECT_TRUE(title.Font.Font.bold());
    EXPECT_FALSE(title.Font.Font.underline());
    EXPECT_FALSE(print.Header.Item(0).Font.Font.bold());
    const THeaderFooterItem& page = print.Header.Item(2);
    ASSERT_EQ(page.Text, "Page: $PAGENUM$ of $PAGECOUNT$");
    EXPECT_EQ(page.Font.Font.family(), "DejaVu Serif");
    EXPECT_EQ(page.Font.Font.pointSize(), 12);
    // The date is the second line of the right box; its 6 points show that the font chosen for the
    // first line did not spread.
    EXPECT_EQ(print.Header.Item(3).Font.Font.pointSize(), 6);

    // Reopened, the line shows bold again; Cancel leaves the items as the first OK stored them.
    const auto storedItems = print.Header.Items();
    TPageSetupDlg again;
    again.LoadFromPrint(print);
    // The dialog is not shown here, so the box is set directly instead of by focus. SelectLine(1)
    // selects the second line, whose font SelectionFont() then reads; RestoreSelection() ends the
    // pair.
    again.CurrentBox = again.REHeaderLeft;
    again.SelectLine(1);
    EXPECT_TRUE(again.SelectionFont().Font.bold());
    again.RestoreSelection();
    again.reject();
    EXPECT_EQ(print.Header.Items(), storedItems);
}

TEST(PageSetup, CommandsFollowTheFocus)
{
    TSynEditPrint print = newWindowPrint();
    TPageSetupDlg d;
    d.LoadFromPrint(print);
    d.show();
    QApplication::processEvents();
    // Counts the enabled commands, so 9 stands for all on and 0 for all off; a partly enabled set
    // would show as a number between.
    auto enabled = [&] {
        int n = 0;
        for (QAction* a : d.HeaderFooterCommands())
            n += a->isEnabled();
        return n;
    };
    EXPECT_EQ(d.PageControl->currentIndex(), 0);
    EXPECT_EQ(d.CurrentBox, d.REHeaderLeft);
    EXPECT_EQ(enabled(), 0);
    d.PageControl->setCurrentIndex(1);
    d.REFooterCenter->setFocus();
    EXPECT_EQ(d.CurrentBox, d.REFooterCenter);
    EXPECT_EQ(enabled(), 9);
    d.CBHeaderMirror->setFocus();
    EXPECT_EQ(enabled(), 0);
    d.REHeaderRight->setFocus();
    EXPECT_EQ(enabled(), 9);
    d.CBHeaderLine->setFocus();   // no handler there: the commands stay enabled
    EXPECT_EQ(enabled(), 9);
    d.FooterShadowColorBtn->setFocus();
    EXPECT_EQ(enabled(), 0);
    // Going back to a text box switches the commands on again, so the 0 that follows must come
    // from the footer check box and not from the button before.
    d.REHeaderRight->setFocus();
    d.CBFooterBox->setFocus();
    EXPECT_EQ(enabled(), 0);

    // Insert commands replace the selection of the current box, or insert at the caret.
    d.REHeaderCenter->setFocus();
    // The first two commands insert at the caret and give "$PAGENUM$$TITLE$". The selection of the
    // whole text is then replaced by the date, after which nothing is selected and the last two
    // commands append.
    d.PageNumCmd->trigger();
    d.TitleCmd->trigger();
    QTextCursor all(d.REHeaderCenter->document());
    all.select(QTextCursor::Document);
    d.REHeaderCenter->setTextCursor(all);
    d.DateCmd->trigger();
    d.TimeCmd->trigger();
    d.PagesCmd->trigger();
    EXPECT_EQ(d.REHeaderCenter->toPlainText(), "$DATE$$TIME$$PAGECOUNT$");
}

TEST(PageSetup, ColourButtonsAndSamples)
{
    testsupport::ScriptedDialogs dialogs;
    TSynEditPrint print = newWindowPrint();
    TPageSetupDlg d;
    d.LoadFromPrint(print);
    d.show();
    d.PageControl->setCurrentIndex(1);
    // The answers are used in order: red for the header line, then a cancelled dialog for the
    // footer shadow, which must keep its silver.
    dialogs.colors = {QColor(Qt::red), std::nullopt};
    d.HeaderLineColorBtn->click();
    d.FooterShadowColorBtn->click();   // cancelled
    EXPECT_EQ(d.PBHeaderLine->Color(), QColor(Qt::red));
    EXPECT_EQ(d.PBFooterShadow->Color(), QColor(192, 192, 192));
    const QImage sample = d.PBHeaderLine->grab().toImage();
    // Reads a pixel of the drawn sample, since a colour can be stored correctly without being
    // painted.
    EXPECT_EQ(QColor(sample.pixel(12, 12)), QColor(Qt::red));
    d.StoreToPrint(print);
    EXPECT_EQ(print.Header.LineColor, QColor(Qt::red));
    EXPECT_EQ(print.Footer.ShadedColor, QColor(192, 192, 192));
}
