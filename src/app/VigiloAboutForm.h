#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;
class QFrame;

// The About box; shown without its Ok button it is the start-up splash that closes
// itself after a second.
class TVigiloAboutFrm : public QDialog {
    Q_OBJECT
public:
    explicit TVigiloAboutFrm(QWidget* parent = nullptr);

    bool IsSplash = false;

    QLabel* Label1;
    QFrame* Bevel1;
    QLabel* Image1;
    QLabel* LabelBasedOn;
    QLabel* LinkBasedOn;
    QLabel* LblProgrammer;
    QLabel* LinkProgrammer;
    QFrame* Bevel2;
    QPushButton* CloseBtn;
    QTimer* TimerAbout;

    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CloseBtnClick();
    void TimerAboutTimer();
};

// Shows the About box modally (as the splash when isSplash is set) and releases it.
void ShowAbout(bool isSplash, QWidget* parent = nullptr);
