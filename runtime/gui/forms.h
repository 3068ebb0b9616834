#pragma once

// Windows reached by name, at most one instance each, loaded on first reference.

#include "design.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QMenuBar;

namespace runtime {

class Forms;

enum class BorderStyle {
    Sizable,     // the default frame: control menu, minimise and maximise boxes
    FixedDialog, // not resizable, no minimise or maximise box
};

// The settings table of a window.
struct FormDesign
{
    QString caption {};
    int clientWidth = 0;  // twips
    int clientHeight = 0; // twips
    // Unset: the window system's default placement (start-up position 3).
    // Set: the client area's top-left corner on the screen, in twips.
    std::optional<QPoint> clientPosition {};
    BorderStyle border = BorderStyle::Sizable;
    bool showInTaskbar = true;
    QColor backColor {}; // invalid: the system's window colour
    QString picture {};  // resource path of a background picture drawn unscaled from the top-left
    bool hasMenu = false;
};

// A top-level window. Subclasses hold their controls as members (children of client())
// and declare `static constexpr QStringView Name`, the name the registry knows them by.
class Form : public QWidget
{
    Q_OBJECT
public:
    explicit Form(const FormDesign &design);
    ~Form() override;

    // The client area: the parent of every control, below the menu bar if there is one.
    QWidget *client() const { return m_client; }
    QMenuBar *menuBar() const { return m_menuBar; }

    QString caption() const { return windowTitle(); }
    void setCaption(const QString &caption);

    // The load event; runs once, right after the window and its controls are created.
    virtual void Form_Load() { }

    void setVisible(bool visible) override;

Q_SIGNALS:
    // Raised when the registry lets the window go, before its controls fall silent: what runs
    // by itself in a control (a timer) stops here.
    void unloaded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class Forms;

    void placeWindow();

    Forms *m_registry = nullptr; // the registry that loaded the window; its close box unloads it
    QWidget *m_client = nullptr;
    QMenuBar *m_menuBar = nullptr;
    QSize m_clientSize;                     // twips
    std::optional<QPoint> m_clientPosition; // twips
    bool m_fixed = false;
    bool m_placed = false;
    bool m_showInTaskbar = true;
};

// A busy caption for the length of a command: done() sets the caption that follows success;
// a command that fails before done() gets its caption from before back.
class CaptionScope
{
public:
    CaptionScope(Form &form, const QString &busy);
    ~CaptionScope();
    CaptionScope(const CaptionScope &) = delete;
    CaptionScope &operator=(const CaptionScope &) = delete;

    void done(const QString &caption);

private:
    Form &m_form;
    QString m_before;
    bool m_done = false;
};

// The registry of loaded windows, owned by the Application.
class Forms
{
public:
    using Factory = std::function<std::unique_ptr<Form>()>;

    // A reference to a window: loads it (design values, then Form_Load) if it is not loaded.
    template<class F>
    F &get()
    {
        return static_cast<F &>(load(F::Name.toString(), [] { return std::make_unique<F>(); }));
    }
    Form &load(const QString &name, const Factory &factory);

    bool isLoaded(const QString &name) const;
    template<class F>
    bool isLoaded() const
    {
        return isLoaded(F::Name.toString());
    }
    Form *find(const QString &name) const;
    bool empty() const { return m_loaded.empty(); }
    std::size_t count() const { return m_loaded.size(); }

    // Visible, in front, returns at once; an open window only comes to the front.
    void show(Form &form);
    // Painted on screen before the call returns, also inside a load handler.
    void refresh(Form &form);
    // Destroyed with its controls and their contents; the next reference loads afresh.
    // Safe inside the window's own handlers: the object is deleted once they have returned.
    void unload(Form &form);
    // Every window closes at once, with no further events; the program ends with status 0.
    void end();

    // Deletes the windows unloaded so far; the Application calls it when no handler runs.
    void collectUnloaded();

    // Called when the last loaded window has gone, or by end(); the Application quits then.
    std::function<void(int exitCode)> onProgramEnd;
    // Called after a window has been unloaded, so that its deletion can be scheduled.
    std::function<void()> onUnloaded;

    Forms() = default;
    Forms(const Forms &) = delete;
    Forms &operator=(const Forms &) = delete;
    ~Forms();

private:
    void release(const QString &name);

    std::map<QString, std::unique_ptr<Form>> m_loaded;
    std::vector<std::unique_ptr<Form>> m_dying;
    bool m_ending = false;
};

} // namespace runtime
