#pragma once

// The X server as the tests on a virtual X screen ask it, on Qt's own connection to it.

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace test_support {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};

inline xcb_connection_t *connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

inline xcb_atom_t atom(const char *name)
{
    const auto cookie = xcb_intern_atom(connection(), false, uint16_t(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(
            xcb_intern_atom_reply(connection(), cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A property of 32-bit items (atoms, cardinals, windows), empty when the window has none.
inline std::vector<uint32_t> x11Property(xcb_window_t window, const char *name, xcb_atom_t type)
{
    const auto cookie = xcb_get_property(connection(), false, window, atom(name), type, 0, 1024);
    const std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(
            xcb_get_property_reply(connection(), cookie, nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

inline xcb_window_t root()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

// The key that types SYMBOL without a modifier, 0 where the keyboard has none.
inline xcb_keycode_t keycodeOf(xcb_keysym_t symbol)
{
    const xcb_setup_t *setup = xcb_get_setup(connection());
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - first + 1;
    const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, FreeReply> mapping(
            xcb_get_keyboard_mapping_reply(
                    connection(),
                    xcb_get_keyboard_mapping(connection(), xcb_keycode_t(first), uint8_t(count)),
                    nullptr));
    if (!mapping)
        return 0;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKey = mapping->keysyms_per_keycode;
    for (int key = 0; key < count; ++key) {
        if (symbols[key * perKey] == symbol)
            return xcb_keycode_t(first + key);
    }
    return 0;
}

} // namespace test_support
