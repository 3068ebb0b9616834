#pragma once

// The text box's text on the clipboard, in the primary selection and in drags. Within this
// process it is the box's own text, byte for byte: lone LFs and lone CRs, NULs, kept bytes.
// Other programs get plain text. Whatever anyone else offers, in any format, is plain text to
// the box: only data this very process made can carry kept bytes, and nothing that is not
// UTF-8 reaches the box's buffer.

#include <QMimeData>

#include <functional>
#include <optional>

namespace runtime {

class TextBoxMimeData : public QMimeData
{
    Q_OBJECT
public:
    // The box's text, made only when it is asked for; nothing once it is gone (the text changed
    // since) or when it would not fit in the memory left.
    using Source = std::function<std::optional<QByteArray>()>;

    // The text as it stands: copy and cut.
    explicit TextBoxMimeData(QByteArray utf8);
    // The text as a source makes it: the primary selection, which every selection offers, and
    // drags.
    explicit TextBoxMimeData(Source source);

    // The box's own text, when `data` is data this process made for a box.
    static std::optional<QByteArray> ownText(const QMimeData *data);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    std::optional<QByteArray> text() const;

    std::optional<QByteArray> m_utf8;
    Source m_source;
};

// The format the box's text once went by between processes. Anyone may offer it: it is read as
// plain text, as from any other program.
QString textBoxMimeType();

// Whether the box can take text from the data: its own, or plain text.
bool canInsertFrom(const QMimeData *data);

// The text to insert from the data: the box's own text as it is, anything else as plain text
// (lines ended by CR LF, kept bytes' code points as U+FFFD). Nothing when there is none.
std::optional<QByteArray> insertableFrom(const QMimeData *data);

// The copies the box's text is made in when another program reads it as a string: the plain
// text for other programs, and Qt's UTF-16 of it, of up to two bytes for each byte.
inline constexpr int copiesToServe = 3;

// Whether `bytes` of text, with `copies` more of them made on the way, fit in the memory left.
bool fitsInMemory(qint64 bytes, int copies = 1);

} // namespace runtime
