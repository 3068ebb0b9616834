#include "controls.h"

#include "keys.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace runtime {

namespace {

Qt::Alignment horizontal(Alignment alignment)
{
    switch (alignment) {
    case Alignment::Right:
        return Qt::AlignRight;
    case Alignment::Center:
        return Qt::AlignHCenter;
    case Alignment::Left:
        break;
    }
    return Qt::AlignLeft;
}

} // namespace

Label::Label(Form &form, const Design &design) : QLabel(form.client())
{
    place(*this, {.rect = design.rect, .font = design.font});
    setTextFormat(Qt::PlainText);
    // The platform's label: opaque in the face colour, text from the top, wrapped to the width.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    setAlignment(horizontal(design.alignment) | Qt::AlignTop);
    setWordWrap(true);
    setFocusPolicy(Qt::NoFocus);
    setText(design.caption);
}

TextBox::TextBox(Form &form, const Design &design) : QLineEdit(form.client())
{
    place(*this, {.rect = design.rect, .font = design.font});
    setText(design.text);
}

void TextBox::keyPressEvent(QKeyEvent *event)
{
    if (isAccessKeyChord(event)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

CommandButton::CommandButton(Form &form, const Design &design) : QPushButton(form.client())
{
    place(*this, {.rect = design.rect, .font = design.font});
    // QPushButton reads an ASCII "&" as an access key; the captions carry none, and a full-width
    // "＆" is an ordinary character to Qt, so the text is set as it stands.
    setText(design.caption);
    // Enter presses the focused button, as Space does.
    setAutoDefault(true);
    connect(this, &QPushButton::clicked, this, &CommandButton::click);
}

Timer::Timer(Form &form, const Design &design) : QObject(&form)
{
    m_timer.setInterval(design.intervalMs);
    // A single pending timeout at most: ticks that fall due during a long handler do not pile up.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Timer::timer);
    connect(&form, &Form::unloaded, this, [this] { setEnabled(false); });
    setEnabled(design.enabled);
}

void Timer::setEnabled(bool enabled)
{
    if (enabled && m_timer.interval() > 0)
        m_timer.start();
    else
        m_timer.stop();
}

PictureBox::PictureBox(Form &form, const Design &design) : QLabel(form.client())
{
    place(*this, {.rect = design.rect});
    // Fixed single border in the three-dimensional look: 2 pixels, sunken.
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::NoFocus);
    m_picture = QPixmap(design.picture);
}

void PictureBox::paintEvent(QPaintEvent *event)
{
    // Made again when the window moves to a screen of another density.
    if (m_ratio != devicePixelRatio()) {
        m_ratio = devicePixelRatio();
        setPixmap(pixelArt(m_picture, m_ratio));
    }
    QLabel::paintEvent(event);
}

QPixmap pixelArt(const QPixmap &picture, qreal devicePixelRatio)
{
    // Whole blocks, rounded up: at 1.5 the 2 × 2 blocks are reduced a little, not enlarged.
    const int factor = std::max(1, int(std::ceil(devicePixelRatio)));
    if (picture.isNull() || factor == 1)
        return picture;
    QPixmap blocks =
            picture.scaled(picture.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    blocks.setDevicePixelRatio(factor);
    return blocks;
}

Menu::Menu(Form &form, const Design &design) : QObject(&form)
{
    Q_ASSERT_X(form.menuBar(), "runtime::Menu", "the window was designed without a menu bar");
    m_menu = form.menuBar()->addMenu(design.caption);
}

QString Menu::caption() const
{
    return m_menu->title();
}

MenuItem::MenuItem(Menu &parent, const Design &design) : QObject(&parent)
{
    m_action = parent.menu()->addAction(design.caption);
    connect(m_action, &QAction::triggered, this, &MenuItem::click);
}

QString MenuItem::caption() const
{
    return m_action->text();
}

} // namespace runtime
