#pragma once

// Text another program offers, taken a piece at a time: read from X11 on a connection of this
// process's own, so that what would not fit is never taken whole, and converted to the box's
// text as it comes, so that only the converted text is held.

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <optional>
#include <vector>

namespace runtime {

// Another program's UTF-8 text, converted as it comes into the box's text: every line end CR LF,
// what is not UTF-8 and the code points of kept bytes U+FFFD, as for any text from outside.
class ForeignText
{
public:
    // What is taken beyond `room` bytes of converted text, and its lines, is refused: take()
    // says no more from then on.
    using Fits = std::function<bool(qint64 bytes, qint64 lines)>;
    explicit ForeignText(Fits fits);

    // The next bytes of the text; false once it does not fit (the converted pieces are let go).
    bool take(QByteArrayView utf8);
    // The end of the text: what is left of it converted; false if it does not fit.
    bool finish();

    bool refused() const { return m_refused; }
    // The converted text so far, in its pieces, and its size and lines.
    std::vector<QByteArray> &pieces() { return m_pieces; }
    qint64 size() const { return m_size; }
    qint64 lines() const { return m_lines; }

private:
    bool convert(QByteArrayView utf8);

    Fits m_fits;
    // The end of the last bytes taken that a later byte may still change: a character's bytes
    // cut short, a CR that an LF may follow.
    QByteArray m_carry;
    std::vector<QByteArray> m_pieces;
    qint64 m_size = 0;
    qint64 m_lines = 0;
    bool m_refused = false;
};

// Where another program offers its text on X11.
enum class X11Selection { Clipboard, Primary, Drop };

// Reads the text the owner of the selection offers as UTF-8, a piece at a time as the owner sends
// it, into `text`; the transfer is dropped as soon as `text` refuses a piece (or when the owner
// stops answering for 5 s). Nothing where Qt runs on no X11 display, or no other program offers
// UTF-8 text there; otherwise whether the text came whole.
std::optional<bool> readX11Selection(X11Selection selection, ForeignText &text);

} // namespace runtime
