/*
 * Converts lengths between millimetres and the user's unit, formats and parses them, and sets the
 * default margins. Margins pass through SetMM and MM in millimetres; only Get and Set apply
 * m_unit, using the two conversion functions.
 */
#include "textview/PrintMargins.h"

#include <cmath>

namespace textview {

double unitToMM(TUnitSystem unit, double value)
{
    // The arithmetic runs in long double and is rounded to double once at the end, which keeps
    // errors small when a value is converted there and back.
    const long double x = value;
    switch (unit) {
    case usMM: return value;
    case usCM: return static_cast<double>(x * 10.0L);
    case usInch: return static_cast<double>(x * 25.4L);
    case muThousandthsOfInches: return static_cast<double>(x * 25.4L / 1000.0L);
    }
    return value;
}

double mmToUnit(TUnitSystem unit, double mm)
{
    const long double x = mm;
    switch (unit) {
    case usMM: return mm;
    case usCM: return static_cast<double>(x / 10.0L);
    case usInch: return static_cast<double>(x / 25.4L);
    case muThousandthsOfInches: return static_cast<double>(x * 1000.0L / 25.4L);
    }
    return mm;
}

QString unitCaption(TUnitSystem unit)
{
    switch (unit) {
    case usMM: return QStringLiteral("mm");
    case usCM: return QStringLiteral("cm");
    case usInch: return QStringLiteral("Inches");
    case muThousandthsOfInches: return QStringLiteral("Thousandths Of Inches");
    }
    return {};
}

int lengthDecimals(TUnitSystem unit)
{
    switch (unit) {
    case usMM: return 2;
    case usCM: return 3;
    case usInch: return 3;
    case muThousandthsOfInches: return 0;
    }
    return 2;
}

QString formatLength(double value, TUnitSystem unit, const QLocale& locale)
{
    QLocale l = locale;
    // parseLength rejects group separators, so 1234 must come out as "1234" to be readable again.
    l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
    const int decimals = lengthDecimals(unit);
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0.0)
        rounded = 0.0;   // no "-0"
    QString text = l.toString(rounded, 'f', decimals);
    // 25.40 becomes "25.4", and 25.00 loses its decimal point as well. Without decimals the loop
    // must not run, or "100" would shrink to "1".
    if (decimals > 0) {
        while (text.endsWith(l.zeroDigit()))
            text.chop(1);
        if (text.endsWith(l.decimalPoint()))
            text.chop(l.decimalPoint().size());
    }
    return text;
}

std::optional<double> parseLength(const QString& text, const QLocale& locale)
{
    QLocale l = locale;
    l.setNumberOptions(l.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = l.toDouble(text.trimmed(), &ok);
    // The finite test also turns away infinity and NaN, which can parse successfully. Negative
    // numbers pass; limits are up to the caller.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace textview

TSynEditPrintMargins::TSynEditPrintMargins()
{
    using textview::MarginField;
    // Defaults are given in millimetres whatever unit is set, hence SetMM and not Set.
    SetMM(MarginField::Left, 25);
    SetMM(MarginField::Right, 15);
    SetMM(MarginField::Top, 25);
    SetMM(MarginField::Bottom, 25);
    SetMM(MarginField::Gutter, 0);
    SetMM(MarginField::Header, 15);
    SetMM(MarginField::Footer, 15);
    SetMM(MarginField::LeftHFTextIndent, 2);
    SetMM(MarginField::RightHFTextIndent, 2);
    SetMM(MarginField::HFInternalMargin, 0.5);
}

double TSynEditPrintMargins::Get(textview::MarginField field) const
{
    return textview::mmToUnit(m_unit, MM(field));
}

void TSynEditPrintMargins::Set(textview::MarginField field, double value)
{
    // With centimetres as the unit, setting 2.5 stores 25 mm, and Get returns 2.5 again.
    SetMM(field, textview::unitToMM(m_unit, value));
}
