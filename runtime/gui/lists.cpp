#include "lists.h"

#include "controls.h"

#include <QDir>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

using namespace Qt::StringLiterals;

namespace runtime {

namespace {

constexpr int PathRole = Qt::UserRole;
constexpr int LevelRole = Qt::UserRole + 1;

// The style's own drawings come at 16 pixels only: at twice or three times the density they are
// enlarged as pixel art, not smoothed.
QIcon sharp(const QIcon &drawn)
{
    QIcon icon;
    for (const QSize &size : drawn.availableSizes()) {
        const QPixmap pixmap = drawn.pixmap(size);
        icon.addPixmap(pixmap);
        for (const int ratio : {2, 3}) {
            QPixmap blocks = pixelArt(pixmap, ratio);
            blocks.setDevicePixelRatio(1);
            icon.addPixmap(blocks);
        }
    }
    return icon;
}

// A theme's icon where the desktop has one, the style's own drawing where it has none. The
// enlarged drawings are made once for each, not for every list shown.
QIcon icon(const QWidget &widget, const QString &themeName, QStyle::StandardPixmap standard)
{
    static std::map<std::pair<const QStyle *, QStyle::StandardPixmap>, QIcon> drawings;
    QIcon &drawn = drawings[{widget.style(), standard}];
    if (drawn.isNull())
        drawn = sharp(widget.style()->standardIcon(standard, nullptr, &widget));
    return QIcon::fromTheme(themeName, drawn);
}

QIcon driveIcon(const QWidget &widget, DriveKind kind)
{
    switch (kind) {
    case DriveKind::Removable:
        return icon(widget, u"drive-removable-media"_s, QStyle::SP_DriveFDIcon);
    case DriveKind::Network:
        return icon(widget, u"network-server"_s, QStyle::SP_DriveNetIcon);
    case DriveKind::Fixed:
        break;
    }
    return icon(widget, u"drive-harddisk"_s, QStyle::SP_DriveHDIcon);
}

QString driveText(const DriveEntry &entry)
{
    const QString mountPoint = QDir::toNativeSeparators(entry.drive.mountPoint);
    if (entry.label.isEmpty())
        return mountPoint;
    return mountPoint + u" ["_s + entry.label + u']';
}

// Draws each entry of the folder list indented by its level in the tree.
class TreeIndent : public QStyledItemDelegate
{
public:
    TreeIndent(QObject *parent, int step) : QStyledItemDelegate(parent), m_step(step) { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem indented(option);
        indented.rect.setLeft(indented.rect.left() + indent(index));
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += indent(index);
        return size;
    }

    // The deepest level shown and the room for the steps: a tree too deep for it has its steps
    // made smaller, so that the open folder stays in view at any depth.
    void fit(int deepest, int room)
    {
        m_deepest = std::max(deepest, 1);
        m_room = std::max(room, 0);
    }

private:
    int indent(const QModelIndex &index) const
    {
        const int level = index.data(LevelRole).toInt();
        if (m_step * m_deepest <= m_room)
            return m_step * level;
        return m_room * level / m_deepest;
    }

    int m_step;
    int m_deepest = 1;
    int m_room = std::numeric_limits<int>::max();
};

QString displayName(const QString &folder)
{
    if (folder == u"/"_s)
        return QDir::toNativeSeparators(folder);
    return folder.section(u'/', -1);
}

QString childPath(const QString &folder, const QString &name)
{
    if (folder == u"/"_s)
        return folder + name;
    return folder + u'/' + name;
}

} // namespace

DriveList::DriveList(LocationChooser &location, const Design &design)
    : QComboBox(location.client()), m_location(location)
{
    place(*this, {.rect = design.rect});
    setEditable(false);
    m_location.attach(*this);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_location.pickDrive({itemData(index, PathRole).toString()});
    });
}

void DriveList::display(const std::vector<DriveEntry> &drives, const Drive &selected)
{
    const int shown = findData(selected.mountPoint, PathRole);
    const QString selectedText = itemText(shown);
    const QIcon selectedIcon = itemIcon(shown);

    const QSignalBlocker quiet(this);
    clear();
    for (const DriveEntry &entry : drives)
        addItem(driveIcon(*this, entry.kind), driveText(entry), entry.drive.mountPoint);
    int index = findData(selected.mountPoint, PathRole);
    if (index < 0 && shown >= 0) {
        index = 0;
        while (index < count() && itemData(index, PathRole).toString() < selected.mountPoint)
            ++index;
        insertItem(index, selectedIcon, selectedText, selected.mountPoint);
    }
    setCurrentIndex(index);
}

void DriveList::showPopup()
{
    // Media mounted since the list was last read appear, and removed ones go.
    m_location.rereadDrives();
    // Wide enough for the longest entry, however narrow the list itself is.
    int widest = 0;
    for (int index = 0; index < count(); ++index)
        widest = std::max(widest, view()->fontMetrics().horizontalAdvance(itemText(index)));
    const int margins = 4 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 16;
    view()->setMinimumWidth(widest + iconSize().width() + margins +
                            view()->verticalScrollBar()->sizeHint().width());
    QComboBox::showPopup();
}

DirList::DirList(LocationChooser &location, const Design &design)
    : QListWidget(location.client()), m_location(location)
{
    place(*this, {.rect = design.rect});
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The platform's lists have no horizontal scroll bar: a long name is cut at the edge, and
    // its tooltip shows it whole.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Each level a step further in: a little over half an icon, as the platform drew it.
    setItemDelegate(new TreeIndent(this, style()->pixelMetric(QStyle::PM_SmallIconSize) * 5 / 8));
    // The platform's look: double click opens, whatever the desktop says about single clicks.
    connect(this, &QListWidget::itemDoubleClicked, this, &DirList::open);
    m_location.attach(*this);
}

void DirList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        open(currentItem());
        return;
    }
    QListWidget::keyPressEvent(event);
    // The key moved the focus mark: the highlight goes with it.
    if (currentItem() && !currentItem()->isSelected())
        setCurrentItem(currentItem(), QItemSelectionModel::ClearAndSelect);
}

void DirList::display(const QString &folder, const QStringList &children, Highlight highlight)
{
    const QString highlighted =
            currentItem() ? currentItem()->data(PathRole).toString() : QString();
    const int scrolled = verticalScrollBar()->value();
    clear();
    const QIcon openIcon = icon(*this, u"folder-open"_s, QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = icon(*this, u"folder"_s, QStyle::SP_DirClosedIcon);
    const QStringList chain = ancestry(folder);
    // Room for an icon and a few characters of the deepest names after the steps.
    const int iconRoom = style()->pixelMetric(QStyle::PM_SmallIconSize) * 2;
    static_cast<TreeIndent *>(itemDelegate())
            ->fit(int(chain.size()),
                  viewport()->width() - iconRoom - fontMetrics().averageCharWidth() * 6);
    QListWidgetItem *openEntry = nullptr;
    QListWidgetItem *keptEntry = nullptr;
    const auto add = [&](const QIcon &image, const QString &name, const QString &path, int level) {
        auto *entry = new QListWidgetItem(image, name, this);
        entry->setData(PathRole, path);
        entry->setData(LevelRole, level);
        entry->setToolTip(QDir::toNativeSeparators(path));
        if (path == highlighted)
            keptEntry = entry;
        return entry;
    };
    for (const QString &ancestor : chain)
        openEntry = add(openIcon, displayName(ancestor), ancestor, count());
    for (const QString &name : children)
        add(closedIcon, name, childPath(folder, name), int(chain.size()));
    if (highlight == Highlight::Kept && keptEntry) {
        setCurrentItem(keptEntry);
        executeDelayedItemsLayout(); // the scroll range of the new entries
        verticalScrollBar()->setValue(scrolled);
        return;
    }
    setCurrentItem(openEntry);
    // The open folder near the top, under its parent, with as many subfolders as there is
    // room for; a short tree simply shows whole.
    scrollToItem(item(std::max(0, row(openEntry) - 1)), QAbstractItemView::PositionAtTop);
}

void DirList::open(QListWidgetItem *item)
{
    if (item)
        m_location.openFolder(item->data(PathRole).toString());
}

FileList::FileList(LocationChooser &location, const Design &design)
    : QListWidget(location.client()), m_location(location), m_pattern(design.pattern)
{
    place(*this, {.rect = design.rect});
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A selection by the user, by the mouse or Space, is a click; the keys that move raise
    // theirs themselves, and relisting raises none.
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_quiet && !selectedItems().isEmpty())
            Q_EMIT click();
    });
    m_location.attach(*this);
}

QString FileList::fileName() const
{
    const QList<QListWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void FileList::display(const QStringList &names, Selection selection)
{
    const QString selected = fileName();
    const QString current = currentItem() ? currentItem()->text() : QString();
    const int scrolled = verticalScrollBar()->value();
    const QScopedValueRollback quiet(m_quiet, true);
    clear();
    for (const QString &name : names)
        (new QListWidgetItem(name, this))->setToolTip(name);
    if (selection == Selection::None)
        return;
    const auto find = [this](const QString &name) -> QListWidgetItem * {
        if (name.isEmpty())
            return nullptr;
        const QList<QListWidgetItem *> found = findItems(name, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    };
    if (QListWidgetItem *chosen = find(selected))
        setCurrentItem(chosen, QItemSelectionModel::ClearAndSelect);
    else if (QListWidgetItem *marked = find(current))
        setCurrentItem(marked, QItemSelectionModel::NoUpdate);
    executeDelayedItemsLayout(); // the scroll range of the new entries
    verticalScrollBar()->setValue(scrolled);
}

void FileList::mousePressEvent(QMouseEvent *event)
{
    // Clicking the file that is already selected selects it again, as on the platform: the
    // name goes back into the name box even after another was typed there.
    QListWidgetItem *pressed = itemAt(event->position().toPoint());
    const bool again = pressed && event->button() == Qt::LeftButton && pressed->isSelected() &&
            event->modifiers() == Qt::NoModifier;
    QListWidget::mousePressEvent(event);
    if (again && pressed->isSelected())
        Q_EMIT click();
}

namespace {

bool movesBetweenEntries(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (event.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

// A first letter: the list moves to the next entry that starts with it.
bool searches(const QKeyEvent &event)
{
    const QString text = event.text();
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace() &&
            !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

} // namespace

void FileList::keyPressEvent(QKeyEvent *event)
{
    const bool moves = movesBetweenEntries(*event);
    const bool search = searches(*event);
    if ((!moves && !search) || count() == 0) {
        QListWidget::keyPressEvent(event);
        return;
    }
    // Before any file is chosen, the focus mark stands on the first, also on a list just
    // filled that has not had the focus since.
    if (!currentItem())
        setCurrentRow(0, QItemSelectionModel::NoUpdate);
    // With no file selected yet, an arrow key selects the file under the focus mark rather
    // than the one after it.
    const bool arrow = event->key() == Qt::Key_Down || event->key() == Qt::Key_Up;
    QListWidgetItem *const stood = currentItem();
    if (!(moves && arrow && selectedItems().isEmpty())) {
        const QScopedValueRollback quiet(m_quiet, true);
        QListWidget::keyPressEvent(event);
    }
    event->accept();
    QListWidgetItem *landed = currentItem();
    // A letter that no file starts with moves nothing and selects nothing; the letter of the
    // one file there is, or of the file alone in starting so, lands where it stood.
    if (search && landed == stood && !landed->text().startsWith(event->text(), Qt::CaseInsensitive))
        return;
    {
        const QScopedValueRollback quiet(m_quiet, true);
        setCurrentItem(landed, QItemSelectionModel::ClearAndSelect);
    }
    Q_EMIT click();
}

} // namespace runtime
