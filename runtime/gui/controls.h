#pragma once

// The controls the windows are built from, each created with its design values.

#include "design.h"
#include "forms.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <optional>

class QAction;
class QMenu;

namespace runtime {

// Opaque in the system face colour, its text wrapped within its width.
class Label : public QLabel
{
    Q_OBJECT
public:
    struct Design
    {
        QString caption {};
        Twips rect {};
        std::optional<Font> font {}; // unset: the window's default font
        Alignment alignment = Alignment::Left;
    };
    Label(Form &form, const Design &design);

    QString caption() const { return text(); }
    void setCaption(const QString &caption) { setText(caption); }
};

// A single-line text box.
class TextBox : public QLineEdit
{
    Q_OBJECT
public:
    struct Design
    {
        QString text {};
        Twips rect {};
        std::optional<Font> font {};
    };
    TextBox(Form &form, const Design &design);

    // text() and setText() are QLineEdit's own: the whole text.

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// A command button. A "＆" in the caption is an ordinary character: there are no access keys.
class CommandButton : public QPushButton
{
    Q_OBJECT
public:
    struct Design
    {
        QString caption {};
        Twips rect {};
        std::optional<Font> font {};
    };
    CommandButton(Form &form, const Design &design);

    QString caption() const { return text(); }

Q_SIGNALS:
    void click();
};

// A timer without a visible part: its Timer event comes every interval while its window is
// loaded, on the interface thread between other events; ticks due meanwhile do not pile up.
// It stops when its window is unloaded.
class Timer : public QObject
{
    Q_OBJECT
public:
    struct Design
    {
        int intervalMs = 0;
        bool enabled = true;
    };
    Timer(Form &form, const Design &design);

    bool isEnabled() const { return m_timer.isActive(); }
    void setEnabled(bool enabled);
    int interval() const { return m_timer.interval(); }

Q_SIGNALS:
    void timer();

private:
    QTimer m_timer;
};

// Pixel art for a screen of the given device pixel ratio: each pixel a square block of whole
// device pixels (2 × 2 at twice the density), never smoothed; the same size in layout pixels.
QPixmap pixelArt(const QPixmap &picture, qreal devicePixelRatio);

// A picture frame: the picture 2 pixels in from each edge of a fixed-single 3D border.
class PictureBox : public QLabel
{
    Q_OBJECT
public:
    struct Design
    {
        QString picture {}; // resource path
        Twips rect {};
    };
    PictureBox(Form &form, const Design &design);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    qreal m_ratio = 0; // the device pixel ratio the shown picture is made for
};

// A top-level menu of the window's menu bar; it only opens its item list.
class Menu : public QObject
{
    Q_OBJECT
public:
    struct Design
    {
        QString caption {};
    };
    Menu(Form &form, const Design &design);

    QMenu *menu() const { return m_menu; }
    QString caption() const;

private:
    QMenu *m_menu;
};

// An item under a top-level menu.
class MenuItem : public QObject
{
    Q_OBJECT
public:
    struct Design
    {
        QString caption {};
    };
    MenuItem(Menu &parent, const Design &design);

    QAction *action() const { return m_action; }
    QString caption() const;

Q_SIGNALS:
    void click();

private:
    QAction *m_action;
};

} // namespace runtime
