#pragma once

#include <QDialog>

class QKeyEvent;

// The base of the program's small dialogs: fixed border, title bar with the system
// menu and a help button, the font "MS Sans Serif" 8 pt, centred on the main window.
// The dialog sees every key before the focused control: Esc closes it with the result
// Cancel whatever control has the focus. Help requests (F1, the help button) are
// swallowed.
class TDialog : public QDialog {
    Q_OBJECT
public:
    explicit TDialog(QWidget* parent = nullptr);
    ~TDialog() override;

protected:
    // Fixes the size of the client area.
    void setClientSize(int width, int height);

    // Sees each key pressed in the dialog before the focused control; true when the
    // key is used up.
    virtual bool FormKeyDown(QKeyEvent* key);
    // A help request; true when it is taken care of (always: no help is shown).
    virtual bool FormHelp();

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_filtering = false;
};
