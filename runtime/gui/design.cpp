#include "design.h"

#include <QRawFont>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace runtime {

namespace {
// fontconfig on Debian maps "ＭＳ Ｐゴシック" and "MS PGothic" to DejaVu Sans, which has no kana,
// so the face is named by the proportional Japanese Gothics that can be installed instead.
// The first installed one wins; the face's own names come last for a system that has it. The
// fixed-pitch IPA Gothic is not among them: its wide Latin letters do not fit the captions, and
// the package that brings it brings IPA P Gothic too.
QStringList msPGothicFamilies()
{
    return {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"),
            QStringLiteral("VL PGothic"), QStringLiteral("MS PGothic"),
            QStringLiteral("ＭＳ Ｐゴシック")};
}

// The windows are laid out for IPA P Gothic, whose line (ascent and descent) is 1.076 em. A face
// with taller lines, as Noto Sans CJK JP with 1.448 em, would spill out of the labels and
// buttons at the same size, so it is drawn at the size that gives it IPA P Gothic's line.
constexpr qreal designLinePerEm = (1802.0 + 402.0) / 2048.0;

void fitToDesignLine(QFont &font)
{
    const QRawFont face = QRawFont::fromFont(font);
    if (!face.isValid() || face.pixelSize() <= 0)
        return;
    const qreal linePerEm = (face.ascent() + face.descent()) / face.pixelSize();
    if (linePerEm > designLinePerEm * 1.01)
        font.setPointSizeF(font.pointSizeF() * designLinePerEm / linePerEm);
}

// The dynamic property a placed control keeps its table's values in.
constexpr char designProperty[] = "sayarinoDesign";
} // namespace

QFont msPGothic(double points)
{
    QFont font;
    // Qt 6.4 crashes in QFontInfo::exactMatch() for a font with several families: never call it.
    font.setFamilies(msPGothicFamilies());
    font.setPointSizeF(points);
    font.setStyleHint(QFont::SansSerif);
    fitToDesignLine(font);
    return font;
}

QFont defaultFont()
{
    return msPGothic(9.0);
}

void place(QWidget &control, const ControlDesign &design)
{
    control.setGeometry(design.rect.toPixels());
    control.setFont(design.font ? design.font->toQFont() : defaultFont());
    control.setProperty(designProperty, QVariant::fromValue(design));
}

std::optional<ControlDesign> designOf(const QWidget &control)
{
    const QVariant design = control.property(designProperty);
    if (!design.isValid())
        return std::nullopt;
    return design.value<ControlDesign>();
}

QFont Font::toQFont() const
{
    QFont font = msPGothic(points);
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    return font;
}

} // namespace runtime
