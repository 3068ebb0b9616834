#include "lists.h"

#include "application.h"
#include "controls.h"
#include "runtime/files/messages.h"

#include <QDir>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <map>
#include <utility>

using namespace Qt::StringLiterals;

namespace runtime {

namespace {

constexpr int PathRole = Qt::UserRole;
constexpr int LevelRole = Qt::UserRole + 1;

Places &places()
{
    return Application::instance().places();
}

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

private:
    int indent(const QModelIndex &index) const { return m_step * index.data(LevelRole).toInt(); }

    int m_step;
};

// The folder and its ancestors from the root down: "/", "/home", "/home/user".
QStringList ancestry(const QString &folder)
{
    QStringList chain {u"/"_s};
    QString path;
    for (const QString &part : folder.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        chain.append(path);
    }
    return chain;
}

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

namespace detail {

// After an error shown to the user: the folder list leaves a folder that has gone, then the
// drive list shows the drive of the folder list's folder. Without a folder list in the window
// the drive list goes back to the drive it showed before.
void settleLocation(QWidget *client)
{
    auto *dirList = client->findChild<DirList *>(QString(), Qt::FindDirectChildrenOnly);
    auto *driveList = client->findChild<DriveList *>(QString(), Qt::FindDirectChildrenOnly);
    Application &app = Application::instance();
    if (dirList)
        app.runEvent([dirList] { dirList->settle(); });
    if (driveList) {
        const Drive target = dirList ? places().driveOf(dirList->m_path) : driveList->m_lastDrive;
        driveList->select(target);
        driveList->m_lastDrive = target;
    }
}

} // namespace detail

DriveList::DriveList(Form &form, const Design &design) : QComboBox(form.client())
{
    setGeometry(design.rect.toPixels());
    setFont(defaultFont());
    setEditable(false);
    reread();
    m_lastDrive = places().driveOf(places().startFolder());
    select(m_lastDrive);
    connect(this, &QComboBox::currentIndexChanged, this, &DriveList::selectedIndexChanged);
}

Drive DriveList::drive() const
{
    return {currentData(PathRole).toString()};
}

void DriveList::setDrive(const Drive &target)
{
    int index = findData(target.mountPoint, PathRole);
    if (index < 0) {
        reread();
        index = findData(target.mountPoint, PathRole);
    }
    if (index < 0) {
        throw failure(Failed::Drive, QDir::toNativeSeparators(target.mountPoint), Cause::Gone);
    }
    setCurrentIndex(index); // raises change() when it is another drive
}

void DriveList::showPopup()
{
    // Media mounted since the list was last read appear, and removed ones go.
    reread();
    // Wide enough for the longest entry, however narrow the list itself is.
    int widest = 0;
    for (int index = 0; index < count(); ++index)
        widest = std::max(widest, view()->fontMetrics().horizontalAdvance(itemText(index)));
    const int margins = 4 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 16;
    view()->setMinimumWidth(widest + iconSize().width() + margins +
                            view()->verticalScrollBar()->sizeHint().width());
    QComboBox::showPopup();
}

void DriveList::reread()
{
    const Drive selected = drive();
    const QString selectedText = currentText();
    const QIcon selectedIcon = itemIcon(currentIndex());
    const std::vector<DriveEntry> entries = places().drives();

    const QSignalBlocker quiet(this);
    clear();
    for (const DriveEntry &entry : entries)
        addItem(driveIcon(*this, entry.kind), driveText(entry), entry.drive.mountPoint);
    if (selected.mountPoint.isEmpty())
        return;
    // The selected drive stays in the list even when it has gone, so that the selection does
    // not change behind the user's back; choosing it again tells what happened to it.
    int index = findData(selected.mountPoint, PathRole);
    if (index < 0) {
        index = 0;
        while (index < count() && itemData(index, PathRole).toString() < selected.mountPoint)
            ++index;
        insertItem(index, selectedIcon, selectedText, selected.mountPoint);
    }
    setCurrentIndex(index);
}

void DriveList::select(const Drive &target)
{
    if (findData(target.mountPoint, PathRole) < 0)
        reread();
    const QSignalBlocker quiet(this);
    setCurrentIndex(findData(target.mountPoint, PathRole));
}

void DriveList::selectedIndexChanged(int index)
{
    if (index < 0)
        return;
    // A failure of the handler, or of one it caused to run, puts the lists back in step.
    if (Application::instance().runEvent([this] { Q_EMIT change(); }))
        m_lastDrive = drive();
    else
        detail::settleLocation(parentWidget());
}

DirList::DirList(Form &form, const Design &design) : QListWidget(form.client())
{
    setGeometry(design.rect.toPixels());
    setFont(defaultFont());
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The platform's lists have no horizontal scroll bar: a long name is cut at the edge, and
    // its tooltip shows it whole.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Each level a step further in: a little over half an icon, as the platform drew it.
    setItemDelegate(new TreeIndent(this, style()->pixelMetric(QStyle::PM_SmallIconSize) * 5 / 8));
    // The platform's look: double click opens, whatever the desktop says about single clicks.
    connect(this, &QListWidget::itemDoubleClicked, this, &DirList::open);
    const QString start = places().startFolder();
    display(start, subfolders(start));
}

void DirList::setPath(const QString &folder)
{
    const QString target = cleanFolder(folder);
    const QStringList children = subfolders(target);
    // The same path may be another folder now: the mount point a volume left.
    const bool changed = target != m_path || !places().isStillThere(m_place);
    display(target, children);
    if (changed)
        Q_EMIT change();
}

QString DirList::path()
{
    if (!places().isStillThere(m_place)) {
        const QString mountPoint = m_place.mountPoint;
        detail::settleLocation(parentWidget());
        throw failure(Failed::Drive, QDir::toNativeSeparators(mountPoint), Cause::Gone);
    }
    return m_path;
}

void DirList::setPath(const Drive &drive)
{
    setPath(places().currentFolder(drive));
}

void DirList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        open(currentItem());
        return;
    }
    QListWidget::keyPressEvent(event);
}

void DirList::display(const QString &folder, const QStringList &children)
{
    m_path = folder;
    m_place = places().placeOf(folder);
    clear();
    const QIcon openIcon = icon(*this, u"folder-open"_s, QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = icon(*this, u"folder"_s, QStyle::SP_DirClosedIcon);
    const QStringList chain = ancestry(folder);
    QListWidgetItem *openEntry = nullptr;
    for (const QString &ancestor : chain) {
        openEntry = new QListWidgetItem(openIcon, displayName(ancestor), this);
        openEntry->setData(PathRole, ancestor);
        openEntry->setData(LevelRole, count() - 1);
        openEntry->setToolTip(QDir::toNativeSeparators(ancestor));
    }
    for (const QString &name : children) {
        auto *entry = new QListWidgetItem(closedIcon, name, this);
        entry->setData(PathRole, childPath(folder, name));
        entry->setData(LevelRole, chain.size());
        entry->setToolTip(QDir::toNativeSeparators(entry->data(PathRole).toString()));
    }
    setCurrentItem(openEntry);
    // The open folder near the top, under its parent, with as many subfolders as there is
    // room for; a short tree simply shows whole.
    scrollToItem(item(std::max(0, row(openEntry) - 1)), QAbstractItemView::PositionAtTop);
}

void DirList::open(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString target = item->data(PathRole).toString();
    // The user's own action: an error is shown like one from a handler, then the lists settle.
    if (!Application::instance().runEvent([this, &target] { setPath(target); }))
        detail::settleLocation(parentWidget());
}

void DirList::settle()
{
    setPath(nearestListable(m_path));
}

FileList::FileList(Form &form, const Design &design)
    : QListWidget(form.client()), m_pattern(design.pattern)
{
    setGeometry(design.rect.toPixels());
    setFont(defaultFont());
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A selection by the user, by mouse or keys, is a click; relisting is none.
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_relisting && !selectedItems().isEmpty())
            Q_EMIT click();
    });
    m_path = places().startFolder();
    relist(matchingFiles(m_path, m_pattern));
}

void FileList::setPath(const QString &folder)
{
    m_path = cleanFolder(folder);
    QStringList names;
    try {
        names = matchingFiles(m_path, m_pattern);
    } catch (const Error &) {
        relist({});
        throw;
    }
    relist(names);
}

QString FileList::fileName() const
{
    const QList<QListWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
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

void FileList::keyPressEvent(QKeyEvent *event)
{
    // With no file selected yet, the first arrow key selects the file under the focus mark
    // rather than the one after it.
    const bool arrow = event->key() == Qt::Key_Down || event->key() == Qt::Key_Up;
    if (arrow && selectedItems().isEmpty() && currentItem()) {
        setCurrentItem(currentItem(), QItemSelectionModel::ClearAndSelect);
        return;
    }
    QListWidget::keyPressEvent(event);
}

void FileList::relist(const QStringList &names)
{
    m_relisting = true;
    clear();
    for (const QString &name : names)
        (new QListWidgetItem(name, this))->setToolTip(name);
    m_relisting = false;
}

} // namespace runtime
