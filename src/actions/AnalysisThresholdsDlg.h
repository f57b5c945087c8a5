#pragma once

#include "analysis/Findings.h"

#include <QDialog>

#include <vector>

class QDoubleSpinBox;
class QPushButton;

namespace actions {

// The thresholds the findings are measured against, one box each with what it limits and,
// in its tool tip, why the default is what it is; "Defaults" puts the shipped values back.
class AnalysisThresholdsDlg : public QDialog {
    Q_OBJECT
public:
    AnalysisThresholdsDlg(const analysis::Thresholds& thresholds, QWidget* parent = nullptr);

    analysis::Thresholds thresholds() const;
    void setThresholds(const analysis::Thresholds& thresholds);

    std::vector<QDoubleSpinBox*> boxes;   // in the order of analysis::thresholdInfos()
    QPushButton* btnDefaults = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};

} // namespace actions
