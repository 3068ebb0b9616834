#include "utf8_text.h"

#include "codepage932.h"

namespace runtime {

Utf8Text Utf8Text::fromString(QStringView text)
{
    // At most four bytes for each UTF-16 unit: a kept byte is one unit and four bytes.
    QByteArray out(text.size() * 4, Qt::Uninitialized);
    char *o = out.data();
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p < end) {
        char32_t c = *p++;
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
            continue;
        }
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), *p++);
        } else if (c >= cp932::firstEscape && c <= cp932::lastEscape) {
            writeKeptByte(static_cast<unsigned char>(c - cp932::escapeBase), o);
            o += 4;
            continue;
        } else if (QChar::isSurrogate(c)) {
            c = QChar::ReplacementCharacter;
        }
        if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | c >> 6);
        } else if (c < 0x10000) {
            *o++ = static_cast<char>(0xE0 | c >> 12);
            *o++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | c >> 18);
            *o++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
            *o++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        }
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    out.truncate(o - out.constData());
    return Utf8Text(std::move(out));
}

QString Utf8Text::toString() const
{
    QString text;
    text.reserve(m_bytes.size());
    const char *const begin = m_bytes.constData();
    const qsizetype size = m_bytes.size();
    qsizetype run = 0;
    for (qsizetype i = 0; i + 4 <= size;) {
        if (static_cast<unsigned char>(begin[i]) != 0xF4 || !isKeptByte(begin + i)) {
            ++i;
            continue;
        }
        text.append(QString::fromUtf8(begin + run, i - run));
        text.append(QChar(char16_t(cp932::escapeBase + keptByteValue(begin + i))));
        i += 4;
        run = i;
    }
    text.append(QString::fromUtf8(begin + run, size - run));
    return text;
}

} // namespace runtime
