#include "utf8_text.h"

#include <QChar>

#include <cstring>

namespace runtime {

namespace {

// The UTF-8 of text; U+DC80..U+DCFF are the file's bytes they stand for when `escapes` holds,
// and every other lone surrogate is U+FFFD. With `outside`, so are the kept bytes' own code
// points: text from outside the text area never brings one.
QByteArray encode(QStringView text, bool escapes, bool outside)
{
    // A kept byte takes four bytes for its one unit, any other unit three at the most.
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
            if (outside && c >= firstKeptByte && c <= lastKeptByte)
                c = QChar::ReplacementCharacter;
        } else if (escapes && c >= firstKeptByteUnit && c <= lastKeptByteUnit) {
            writeKeptByte(static_cast<unsigned char>(c - keptByteUnitBase), o);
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
    out.squeeze();
    return out;
}

} // namespace

Utf8Text Utf8Text::fromString(QStringView text)
{
    return Utf8Text(encode(text, true, false));
}

QByteArray textFromOutside(QStringView text)
{
    return encode(text, false, true);
}

const char *findKeptByte(const char *from, const char *end)
{
    // Every kept byte begins with F4, which is rare in a text.
    for (const char *p = from; end - p >= 4; ++p) {
        p = static_cast<const char *>(std::memchr(p, 0xF4, size_t(end - p - 3)));
        if (!p)
            return nullptr;
        if (isKeptByte(p))
            return p;
    }
    return nullptr;
}

QString Utf8Text::toString() const
{
    QString text;
    text.reserve(m_bytes.size());
    const char *const end = m_bytes.constData() + m_bytes.size();
    // The runs between kept bytes are converted whole.
    const char *run = m_bytes.constData();
    for (const char *p; (p = findKeptByte(run, end)); run = p + 4) {
        text.append(QString::fromUtf8(run, p - run));
        text.append(QChar(char16_t(keptByteUnitBase + keptByteValue(p))));
    }
    text.append(QString::fromUtf8(run, end - run));
    return text;
}

} // namespace runtime
