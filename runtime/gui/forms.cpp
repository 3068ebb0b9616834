#include "forms.h"

#include "window_system.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMenuBar>
#include <QPainter>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

namespace runtime {

namespace {

// How long the window system must leave a window alone before refresh takes it as settled.
constexpr int settleTime = 50;

// Counts what the window system does to a window: exposures, moves and resizes.
class WindowSystemSteps : public QObject
{
public:
    explicit WindowSystemSteps(QWindow *window) : m_window(window)
    {
        m_window->installEventFilter(this);
    }
    ~WindowSystemSteps() override { m_window->removeEventFilter(this); }
    WindowSystemSteps(const WindowSystemSteps &) = delete;
    WindowSystemSteps &operator=(const WindowSystemSteps &) = delete;

    int count() const { return m_count; }

    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Expose || type == QEvent::Move || type == QEvent::Resize)
            ++m_count;
        return false;
    }

private:
    QWindow *m_window;
    int m_count = 0;
};

// The client area: controls sit at their design positions and keep them when the window is
// resized; nothing is laid out again. It draws the window's background picture, unscaled.
class ClientArea : public QWidget
{
public:
    ClientArea(QWidget *parent, const QString &picture) : QWidget(parent)
    {
        if (!picture.isEmpty()) {
            m_picture = QPixmap(picture);
            Q_ASSERT_X(!m_picture.isNull(), "ClientArea",
                       "background picture missing from resources");
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_picture.isNull())
            return;
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
};

Qt::WindowFlags flagsFor(const FormDesign &design)
{
    if (design.border == BorderStyle::FixedDialog) {
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                Qt::MSWindowsFixedSizeDialogHint;
        return flags;
    }
    return Qt::Window;
}

} // namespace

Form::Form(const FormDesign &design)
    : QWidget(nullptr, flagsFor(design)),
      m_clientSize(design.clientWidth, design.clientHeight),
      m_clientPosition(design.clientPosition),
      m_fixed(design.border == BorderStyle::FixedDialog),
      m_showInTaskbar(design.showInTaskbar)
{
    setWindowTitle(design.caption);
    setFont(defaultFont());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (design.hasMenu) {
        m_menuBar = new QMenuBar(this);
        layout->setMenuBar(m_menuBar);
    }
    m_client = new ClientArea(this, design.picture);
    m_client->setMinimumSize(0, 0);
    layout->addWidget(m_client);
    if (design.backColor.isValid()) {
        QPalette palette = m_client->palette();
        palette.setColor(QPalette::Window, design.backColor);
        m_client->setPalette(palette);
        m_client->setAutoFillBackground(true);
    }

    placeWindow();
}

// The client area has the design size below the menu bar. The menu bar's height is known only
// once its menus are in, after the subclass has made its controls, so this runs again on the
// first show.
void Form::placeWindow()
{
    const QSize client(pixels(m_clientSize.width()), pixels(m_clientSize.height()));
    const int menuHeight = m_menuBar ? m_menuBar->sizeHint().height() : 0;
    const QSize window(client.width(), client.height() + menuHeight);
    if (m_clientPosition) {
        const QPoint at(pixels(m_clientPosition->x()), pixels(m_clientPosition->y()));
        setGeometry(QRect(at, window)); // the client area's position, not the frame's
    } else {
        resize(window);
    }
    if (m_fixed)
        setFixedSize(window);
    layout()->activate(); // the client area has its size from the start, not only once shown
}

void Form::setVisible(bool visible)
{
    if (visible && !m_placed) {
        m_placed = true;
        placeWindow();
    }
    QWidget::setVisible(visible);
}

Form::~Form() = default;

void Form::setCaption(const QString &caption)
{
    // Reaches the window system at once (Qt hands the title to the native window in the call),
    // so a busy caption shows before the work that follows it blocks the event loop.
    setWindowTitle(caption);
}

CaptionScope::CaptionScope(Form &form, const QString &busy) : m_form(form), m_before(form.caption())
{
    m_form.setCaption(busy);
}

CaptionScope::~CaptionScope()
{
    if (!m_done)
        m_form.setCaption(m_before);
}

void CaptionScope::done(const QString &caption)
{
    m_form.setCaption(caption);
    m_done = true;
}

void Form::showEvent(QShowEvent *event)
{
    // A show that Qt sends comes before the window is mapped, the moment the task-bar hint
    // must be in place; one the window system sends (a restore) finds it mapped already.
    if (!m_showInTaskbar && !event->spontaneous())
        keepOutOfTaskbar(*windowHandle());
    if (m_fixed && !event->spontaneous())
        holdFixedSize(*this);
    QWidget::showEvent(event);
}

void Form::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (m_registry)
        m_registry->unload(*this);
}

Form &Forms::load(const QString &name, const Factory &factory)
{
    if (Form *loaded = find(name))
        return *loaded;
    auto created = factory();
    Form &form = *created;
    form.m_registry = this;
    m_loaded.emplace(name, std::move(created));
    form.Form_Load();
    return form;
}

bool Forms::isLoaded(const QString &name) const
{
    return m_loaded.contains(name);
}

Form *Forms::find(const QString &name) const
{
    const auto it = m_loaded.find(name);
    return it == m_loaded.end() ? nullptr : it->second.get();
}

void Forms::show(Form &form)
{
    form.show();
    form.raise();
    form.activateWindow();
}

void Forms::refresh(Form &form)
{
    // A window shown a moment ago is not on screen until the window system has exposed it, and
    // a window manager goes on placing and framing it after that, each step exposing parts of
    // it again. Painted before that settles, those parts stay empty on the screen while the
    // caller holds the program (the splash's count). So: wait for the exposure, then until the
    // window system has left the window alone for a moment (window-system events only, no
    // input, each exposure painted as it comes), then paint synchronously.
    if (QWindow *window = form.isVisible() ? form.windowHandle() : nullptr) {
        const WindowSystemSteps steps(window);
        const QDeadlineTimer deadline(2000);
        QDeadlineTimer quiet(settleTime);
        int seen = -1;
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(
                    QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers, 10);
            if (window->isExposed() && steps.count() == seen && quiet.hasExpired())
                break;
            if (steps.count() != seen) {
                seen = steps.count();
                quiet.setRemainingTime(settleTime);
            }
            QThread::msleep(1);
        }
    }
    form.repaint();
}

void Forms::unload(Form &form)
{
    for (auto it = m_loaded.begin(); it != m_loaded.end(); ++it) {
        if (it->second.get() == &form) {
            release(it->first);
            return;
        }
    }
}

void Forms::end()
{
    std::vector<QString> names;
    for (const auto &[name, form] : m_loaded)
        names.push_back(name);
    m_ending = true;
    for (const QString &name : names)
        release(name);
    m_ending = false;
    if (onProgramEnd)
        onProgramEnd(0);
}

void Forms::release(const QString &name)
{
    auto node = m_loaded.extract(name);
    if (node.empty())
        return;
    std::unique_ptr<Form> form = std::move(node.mapped());
    // No further events reach an unloaded window: what runs by itself stops, and its controls
    // fall silent.
    Q_EMIT form->unloaded();
    for (QObject *child : form->findChildren<QObject *>())
        child->blockSignals(true);
    form->blockSignals(true);
    form->hide();
    // The window may be unloading itself from one of its own handlers; it is deleted once no
    // handler is running any more.
    m_dying.push_back(std::move(form));
    if (onUnloaded)
        onUnloaded();
    if (m_loaded.empty() && !m_ending && onProgramEnd)
        onProgramEnd(0);
}

void Forms::collectUnloaded()
{
    m_dying.clear();
}

Forms::~Forms()
{
    m_loaded.clear();
    m_dying.clear();
}

} // namespace runtime
