#pragma once

#include <QLocale>
#include <QString>

#include <array>
#include <optional>

// Page margins of the print engine, kept in millimetres and read and written in a
// unit of the user's choice.

enum TUnitSystem { usMM = 0, usCM = 1, usInch = 2, muThousandthsOfInches = 3 };

namespace textview {

// The ten lengths of a margins record, in the order the page setup dialog reads them.
enum class MarginField {
    Left,
    Right,
    Top,
    Bottom,
    Gutter,
    Header,
    Footer,
    LeftHFTextIndent,
    RightHFTextIndent,
    HFInternalMargin,
};
inline constexpr int MarginFieldCount = 10;

// Conversions between a length in a unit and millimetres; computed in extended precision,
// the result rounded to double.
double unitToMM(TUnitSystem unit, double value);
double mmToUnit(TUnitSystem unit, double mm);

// The caption of a unit in the units box ("mm", "cm", "Inches", "Thousandths Of Inches").
QString unitCaption(TUnitSystem unit);

// The decimals a length in the unit is shown with: enough for about 0.01 mm (mm 2, cm 3,
// inches 3, thousandths of inches none).
int lengthDecimals(TUnitSystem unit);

// A length as the dialog shows it in its unit: rounded to the unit's decimals, no
// trailing zeros, the locale's decimal separator and no group separators.
QString formatLength(double value, TUnitSystem unit, const QLocale& locale = QLocale());

// A field's text read as a decimal number in the locale's format; nullopt when it is no
// number (the empty text included).
std::optional<double> parseLength(const QString& text, const QLocale& locale = QLocale());

} // namespace textview

class TSynEditPrintMargins {
public:
    TSynEditPrintMargins();

    TUnitSystem UnitSystem() const { return m_unit; }
    // Changes the unit in which lengths are read and written; the stored millimetres stay.
    void SetUnitSystem(TUnitSystem unit) { m_unit = unit; }

    // A length in the record's current unit.
    double Get(textview::MarginField field) const;
    void Set(textview::MarginField field, double value);

    // A length in millimetres, whatever the unit.
    double MM(textview::MarginField field) const { return m_mm[static_cast<int>(field)]; }
    void SetMM(textview::MarginField field, double mm) { m_mm[static_cast<int>(field)] = mm; }

    double Left() const { return Get(textview::MarginField::Left); }
    double Right() const { return Get(textview::MarginField::Right); }
    double Top() const { return Get(textview::MarginField::Top); }
    double Bottom() const { return Get(textview::MarginField::Bottom); }
    double Gutter() const { return Get(textview::MarginField::Gutter); }
    double Header() const { return Get(textview::MarginField::Header); }
    double Footer() const { return Get(textview::MarginField::Footer); }
    double LeftHFTextIndent() const { return Get(textview::MarginField::LeftHFTextIndent); }
    double RightHFTextIndent() const { return Get(textview::MarginField::RightHFTextIndent); }
    double HFInternalMargin() const { return Get(textview::MarginField::HFInternalMargin); }
    void SetLeft(double v) { Set(textview::MarginField::Left, v); }
    void SetRight(double v) { Set(textview::MarginField::Right, v); }
    void SetTop(double v) { Set(textview::MarginField::Top, v); }
    void SetBottom(double v) { Set(textview::MarginField::Bottom, v); }
    void SetGutter(double v) { Set(textview::MarginField::Gutter, v); }
    void SetHeader(double v) { Set(textview::MarginField::Header, v); }
    void SetFooter(double v) { Set(textview::MarginField::Footer, v); }
    void SetLeftHFTextIndent(double v) { Set(textview::MarginField::LeftHFTextIndent, v); }
    void SetRightHFTextIndent(double v) { Set(textview::MarginField::RightHFTextIndent, v); }
    void SetHFInternalMargin(double v) { Set(textview::MarginField::HFInternalMargin, v); }

    // On even pages the left and right margins trade places (the gutter stays on the binding side).
    bool MirrorMargins = false;

    bool operator==(const TSynEditPrintMargins&) const = default;

private:
    TUnitSystem m_unit = usMM;
    std::array<double, textview::MarginFieldCount> m_mm{};
};
