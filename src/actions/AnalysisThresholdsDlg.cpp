/*
 * Offers one number box for each entry of analysis::thresholdInfos() and carries values between
 * the boxes and a Thresholds object. An entry names its field by a member pointer, so
 * setThresholds and thresholds are the same loop in opposite directions, with box i belonging to
 * entry i. The caller's object is not changed: the result has to be fetched with thresholds().
 */
#include "actions/AnalysisThresholdsDlg.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace actions {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

AnalysisThresholdsDlg::AnalysisThresholdsDlg(const analysis::Thresholds& thresholds, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AnalysisThresholdsDlg"));
    setWindowTitle(QStringLiteral("Thresholds of the findings"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(0, 1);
    int row = 0;
    for (const analysis::ThresholdInfo& info : analysis::thresholdInfos()) {
        QString text = q(info.description);
        // Needs a description that is not empty, as its first letter is replaced in place.
        text[0] = text[0].toUpper();
        auto* label = new QLabel(text + QLatin1Char(':'), this);
        label->setWordWrap(true);
        label->setToolTip(q(info.why));
        auto* box = new QDoubleSpinBox(this);
        box->setObjectName(q(info.name));
        box->setRange(info.minimum, std::min(info.maximum, 1e12));
        // The box rounds to two decimals, so a value of 0.126 is read back as 0.13.
        box->setDecimals(2);
        box->setGroupSeparatorShown(true);
        box->setToolTip(q(info.why));
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("0,000,000,000.00")) + 30);
        label->setBuddy(box);
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1, Qt::AlignTop);
        // Adding in the order of the entries is what ties a box to its field later.
        boxes.push_back(box);
        ++row;
    }
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOk = buttons->button(QDialogButtonBox::Ok);
    btnCancel = buttons->button(QDialogButtonBox::Cancel);
    // The reset role neither accepts nor rejects, so the dialog stays open and the defaults merely
    // fill the boxes until OK.
    btnDefaults = buttons->addButton(QStringLiteral("&Defaults"), QDialogButtonBox::ResetRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnDefaults, &QPushButton::clicked, this, [this] { setThresholds(analysis::Thresholds{}); });
    layout->addWidget(buttons);
    setThresholds(thresholds);
    setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 90);
}

// A value outside an entry's range is moved to the nearest limit by its box.
void AnalysisThresholdsDlg::setThresholds(const analysis::Thresholds& thresholds)
{
    for (size_t i = 0; i < boxes.size(); ++i)
        boxes[i]->setValue(thresholds.*analysis::thresholdInfos()[i].value);
}

analysis::Thresholds AnalysisThresholdsDlg::thresholds() const
{
    // Starts from the defaults, so a field without an entry comes back with its default and not
    // with what the constructor was given.
    analysis::Thresholds t;
    for (size_t i = 0; i < boxes.size(); ++i)
        t.*analysis::thresholdInfos()[i].value = boxes[i]->value();
    return t;
}

} // namespace actions
