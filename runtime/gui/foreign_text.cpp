#include "foreign_text.h"

#include "runtime/files/utf8_text.h"

#include <QGuiApplication>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <poll.h>
#endif

using namespace Qt::StringLiterals;

namespace runtime {
namespace {

// The converted text is kept in pieces of about this size: few enough to be cheap to hold, small
// enough that the box lets each go as it takes it.
constexpr qsizetype PieceBytes = qsizetype(1) << 20;

// Every line end as CR LF, the box's line end for what is typed.
QByteArray withCrLf(QByteArrayView utf8)
{
    QByteArray text;
    text.reserve(utf8.size() + utf8.count('\n'));
    const char *data = utf8.data();
    const qsizetype size = utf8.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == '\r' || data[i] == '\n') {
            if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
                ++i;
            text.append("\r\n", 2);
        } else {
            text.append(data[i]);
        }
    }
    return text;
}

// Where the bytes stop being certain: before a character whose bytes are cut short at the end,
// and before a CR at the very end, which an LF may follow.
qsizetype wholeUpTo(QByteArrayView bytes)
{
    qsizetype cut = bytes.size();
    for (qsizetype back = 1; back <= 4 && back <= cut; ++back) {
        const auto c = static_cast<unsigned char>(bytes[cut - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (length > back)
            cut -= back;
        break;
    }
    if (cut > 0 && bytes[cut - 1] == '\r')
        --cut;
    return cut;
}

} // namespace

ForeignText::ForeignText(Fits fits) : m_fits(std::move(fits)) { }

bool ForeignText::take(QByteArrayView utf8)
{
    if (m_refused)
        return false;
    QByteArray joined;
    if (!m_carry.isEmpty()) {
        joined = std::exchange(m_carry, {}) + utf8;
        utf8 = joined;
    }
    const qsizetype cut = wholeUpTo(utf8);
    m_carry = utf8.sliced(cut).toByteArray();
    return convert(utf8.first(cut));
}

bool ForeignText::finish()
{
    if (m_refused)
        return false;
    return convert(std::exchange(m_carry, {}));
}

bool ForeignText::convert(QByteArrayView utf8)
{
    if (utf8.isEmpty())
        return true;
    const QByteArray converted = withCrLf(textFromOutside(QString::fromUtf8(utf8)));
    m_size += converted.size();
    m_lines += converted.count('\n');
    if (!m_fits(m_size, m_lines)) {
        m_refused = true;
        m_pieces = {};
        return false;
    }
    if (m_pieces.empty() || m_pieces.back().size() + converted.size() > PieceBytes) {
        if (converted.size() >= PieceBytes) {
            m_pieces.push_back(converted);
            return true;
        }
        m_pieces.emplace_back().reserve(PieceBytes);
    }
    m_pieces.back().append(converted);
    return true;
}

#if QT_CONFIG(xcb)
namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template<class Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

struct Disconnect
{
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};

// How long the owner may take to answer each step of a transfer, as long as Qt waits.
constexpr std::chrono::milliseconds Patience {5000};

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, false, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The next event that `wanted` accepts, or none once the owner has been silent for Patience.
template<typename Wanted>
ReplyPtr<xcb_generic_event_t> waitFor(xcb_connection_t *connection, Wanted wanted)
{
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            ReplyPtr<xcb_generic_event_t> held(event);
            if (wanted(*held))
                return held;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        if (xcb_connection_has_error(connection) || left.count() <= 0)
            return nullptr;
        pollfd readable {xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&readable, 1, int(left.count()));
    }
}

// The property's value from `offset` bytes on, at most `bytes` of it.
ReplyPtr<xcb_get_property_reply_t> property(xcb_connection_t *connection, xcb_window_t window,
                                            xcb_atom_t name, bool remove, qint64 offset,
                                            qint64 bytes)
{
    return ReplyPtr<xcb_get_property_reply_t>(xcb_get_property_reply(
            connection,
            xcb_get_property(connection, remove, window, name, XCB_GET_PROPERTY_TYPE_ANY,
                             uint32_t(offset / 4), uint32_t((bytes + 3) / 4)),
            nullptr));
}

QByteArrayView valueOf(xcb_get_property_reply_t *reply)
{
    return {static_cast<const char *>(xcb_get_property_value(reply)),
            qsizetype(xcb_get_property_value_length(reply)) * (reply->format / 8)};
}

// The property's value read off the window a piece at a time, so that only a piece is held, and
// then deleted; false if it could not be read or `text` refused a piece. `empty` says whether
// there was nothing.
bool takeProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name,
                  ForeignText &text, bool &empty)
{
    empty = true;
    for (qint64 offset = 0;; offset += PieceBytes) {
        const ReplyPtr<xcb_get_property_reply_t> piece =
                property(connection, window, name, false, offset, PieceBytes);
        if (!piece)
            return false;
        const QByteArrayView value = valueOf(piece.get());
        empty = empty && value.isEmpty();
        if (!value.isEmpty() && !text.take(value))
            return false;
        if (piece->bytes_after == 0)
            break;
    }
    xcb_delete_property(connection, window, name);
    xcb_flush(connection);
    return true;
}

} // namespace

std::optional<bool> readX11Selection(X11Selection selection, ForeignText &text)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        return std::nullopt;
    const std::unique_ptr<xcb_connection_t, Disconnect> owned(xcb_connect(nullptr, nullptr));
    xcb_connection_t *connection = owned.get();
    if (xcb_connection_has_error(connection))
        return std::nullopt;
    // A window of its own for the owner to put the text on, told of each change of it.
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window,
                      xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    const xcb_atom_t name = selection == X11Selection::Primary ? xcb_atom_t(XCB_ATOM_PRIMARY)
            : selection == X11Selection::Clipboard             ? atom(connection, "CLIPBOARD")
                                                               : atom(connection, "XdndSelection");
    const xcb_atom_t incremental = atom(connection, "INCR");
    const xcb_atom_t target = atom(connection, "SAYARINO_PASTE");
    for (const char *format : {"UTF8_STRING", "text/plain;charset=utf-8"}) {
        xcb_convert_selection(connection, window, name, atom(connection, format), target,
                              XCB_CURRENT_TIME);
        xcb_flush(connection);
        const ReplyPtr<xcb_generic_event_t> notified =
                waitFor(connection, [](const xcb_generic_event_t &event) {
                    return (event.response_type & 0x7F) == XCB_SELECTION_NOTIFY;
                });
        if (!notified)
            return false;
        if (reinterpret_cast<const xcb_selection_notify_event_t *>(notified.get())->property ==
            XCB_ATOM_NONE)
            continue; // not in this format, or no owner
        const ReplyPtr<xcb_get_property_reply_t> head =
                property(connection, window, target, false, 0, 0);
        if (!head)
            return false;
        bool empty = true;
        if (head->type != incremental) {
            if (!takeProperty(connection, window, target, text, empty))
                return false;
            if (empty)
                continue; // Qt answers so for a format its data does not hold
            return true;
        }
        // In increments: each deletion asks for the next; an empty one ends the text.
        xcb_delete_property(connection, window, target);
        xcb_flush(connection);
        do {
            const ReplyPtr<xcb_generic_event_t> changed =
                    waitFor(connection, [&](const xcb_generic_event_t &event) {
                        const auto &change =
                                reinterpret_cast<const xcb_property_notify_event_t &>(event);
                        return (event.response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
                                change.atom == target && change.state == XCB_PROPERTY_NEW_VALUE;
                    });
            if (!changed || !takeProperty(connection, window, target, text, empty))
                return false;
        } while (!empty);
        return true;
    }
    return std::nullopt;
}

#else

std::optional<bool> readX11Selection(X11Selection, ForeignText &)
{
    return std::nullopt;
}

#endif

} // namespace runtime
