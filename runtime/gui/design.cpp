#include "design.h"

#include <QStringList>

namespace runtime {

namespace {
// fontconfig on Debian maps "ＭＳ Ｐゴシック" and "MS PGothic" to DejaVu Sans, which has no kana,
// so the face is named by the proportional Japanese Gothics that can be installed instead.
// The first installed one wins; the face's own names come last for a system that has it.
QStringList msPGothicFamilies()
{
    return {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"),
            QStringLiteral("IPAGothic"),  QStringLiteral("VL PGothic"),
            QStringLiteral("MS PGothic"), QStringLiteral("ＭＳ Ｐゴシック")};
}
} // namespace

QFont msPGothic(double points)
{
    QFont font;
    // Qt 6.4 crashes in QFontInfo::exactMatch() for a font with several families: never call it.
    font.setFamilies(msPGothicFamilies());
    font.setPointSizeF(points);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont defaultFont()
{
    return msPGothic(9.0);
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
