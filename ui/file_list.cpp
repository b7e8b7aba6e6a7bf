/*
 * Shows source files as a two-column tree of name and folder, one top-level item per added path.
 * addPath stores the full path and a unique id in item data roles and shows a shortened name and
 * folder. It widens the names' column through fitColumns, which stops once the user resizes a
 * column by hand. Delete and double-click remove the selected item; drag and drop accepts only
 * local file URLs and hands them on through filesDropped rather than adding them itself.
 */
#include "ui/file_list.h"

#include "ui/run_outcome.h"

#include "common/file_helpers.h"
#include "common/shown_text.h"
#include "ui/window_fit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QUrl>
#include <algorithm>

namespace parlavent {

namespace {

// Both roles are kept on column 0; the id identifies an item however its row changes.
constexpr int IdRole = Qt::UserRole + 1;
constexpr int PathRole = Qt::UserRole + 2;
// A name or folder is shown whole up to this length; past it the middle is
// cut anyway.
constexpr qsizetype ShownLimit = 4096;
// The folders keep at least this much room; less makes the list scroll.
constexpr int LeastFolderWidth = 160;

// A folder without its last separator ("/home/ana/Talks"), the root as "/".
QString ShownFolder(const QString &path) {
  QString folder = FolderOf(path);
  // The size check leaves a lone "/" unchopped.
  if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
    folder.chop(1);
  return ShownText(folder, ShownLimit);
}

QStringList LocalPaths(const QMimeData *data) {
  QStringList paths;
  if (!data || !data->hasUrls())
    return paths;
  // URLs that are not local files, or whose local path is empty, are dropped; an empty result
  // makes the drag handlers refuse the drag.
  for (const QUrl &url : data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty())
      paths.append(url.toLocalFile());
  return paths;
}

} // namespace

FileList::FileList(QWidget *parent) : QTreeWidget(parent) {
  setColumnCount(2);
  setHeaderLabels({QStringLiteral("MP3 File(s)"), QStringLiteral("Folder")});
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setDropIndicatorShown(false);
  // Long names lose their middle, so the start and the end (the part
  // that tells files apart) stay in view.
  setTextElideMode(Qt::ElideMiddle);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(QHeaderView::Interactive);
  // fitColumns sets fitting_ around its own resizes, so only a resize by the user sets userSized_,
  // and that stops all later automatic fitting.
  connect(header(), &QHeaderView::sectionResized, this, [this] {
    if (!fitting_)
      userSized_ = true;
  });
  // Lets the viewport get MouseMove without a button held, which viewportEvent turns into
  // pointerMoved.
  viewport()->setMouseTracking(true);
}

QString FileList::pathOf(const QTreeWidgetItem &item) {
  return item.data(0, PathRole).toString();
}

void FileList::fitColumns() {
  if (userSized_ || columnCount() < 2)
    return;
  const int view = viewport()->width();
  // Room for the mark a run puts before the name, and the cell's margins.
  const int extra = iconSize().isValid() ? iconSize().width() : 16;
  // Worked example: widestName_ 300 plus a 16-pixel icon and 16 for margins gives 332; in a
  // 500-pixel view the cap is view * 3 / 5 = 300, so with a smaller hint the names get 300 and the
  // folders max(200, 160) = 200.
  int name = std::max(widestName_ + extra + 16, header()->sectionSizeHint(0));
  name = std::min(name, std::max(header()->sectionSizeHint(0), view * 3 / 5));
  // In a narrow view the folders keep 160 pixels, so the columns together can exceed the view and
  // the horizontal scroll bar appears.
  const int folder = std::max(view - name, LeastFolderWidth);
  fitting_ = true;
  header()->resizeSection(0, name);
  header()->resizeSection(1, folder);
  fitting_ = false;
}

int FileList::heightForRows(int rows) const {
  // A row is the text height plus 4 or the icon height, whichever is larger; the frame counts
  // twice, top and bottom.
  const int row = std::max(fontMetrics().height() + 4, iconSize().height());
  return header()->sizeHint().height() + rows * row + 2 * frameWidth();
}

QSize FileList::sizeHint() const {
  // The window gives the list whatever room its other controls leave.
  return minimumSizeHint();
}

QSize FileList::minimumSizeHint() const {
  return QSize(QTreeWidget::minimumSizeHint().width(), heightForRows(2));
}

void FileList::resizeEvent(QResizeEvent *event) {
  QTreeWidget::resizeEvent(event);
  fitColumns();
}

void FileList::addPath(const QString &path) {
  // One counter shared by every list; the pre-increment makes the first id 1, so 0 from idAt means
  // no item.
  static quint64 lastId = 0;
  const QString name = ShownText(FileNameOf(path), ShownLimit);
  auto *item = new QTreeWidgetItem(QStringList{name, ShownFolder(path)});
  item->setData(0, PathRole, path);
  UnmarkFile(*item);
  item->setData(0, IdRole, ++lastId);
  addTopLevelItem(item);
  // widestName_ only grows; removing or clearing items does not narrow the column again.
  widestName_ = std::max(widestName_, fontMetrics().horizontalAdvance(name));
  fitColumns();
}

QStringList FileList::paths() const {
  QStringList result;
  result.reserve(count());
  for (int i = 0; i < count(); ++i)
    result.append(pathAt(i));
  return result;
}

QString FileList::pathAt(int index) const {
  const QTreeWidgetItem *item = topLevelItem(index);
  return item ? pathOf(*item) : QString();
}

quint64 FileList::idAt(int index) const {
  const QTreeWidgetItem *item = topLevelItem(index);
  return item ? item->data(0, IdRole).toULongLong() : 0;
}

QTreeWidgetItem *FileList::itemWithId(quint64 id) const {
  for (int i = 0; i < count(); ++i)
    if (idAt(i) == id)
      return topLevelItem(i);
  return nullptr;
}

bool FileList::contains(const QString &path) const {
  bool found = false;
  // Compares whole strings exactly, so two spellings of one file count as two different paths.
  for (int i = 0; i < count(); ++i)
    found = found || pathAt(i) == path;
  return found;
}

void FileList::removeSelected() {
  const QList<QTreeWidgetItem *> selected = selectedItems();
  if (selected.isEmpty())
    return;
  // With single selection at most one item is selected; deleting a QTreeWidgetItem also takes it
  // out of the tree.
  delete selected.first();
}

void FileList::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Delete) {
    removeSelected();
    // Accepted and not passed on, so the base view never acts on Delete.
    event->accept();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void FileList::mouseDoubleClickEvent(QMouseEvent *event) {
  // The press before it has selected the item under the pointer.
  QTreeWidget::mouseDoubleClickEvent(event);
  removeSelected();
}

void FileList::dragEnterEvent(QDragEnterEvent *event) {
  // Accepting only when at least one local path is present leaves other drags refused over the
  // list.
  if (!LocalPaths(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void FileList::dragMoveEvent(QDragMoveEvent *event) {
  if (!LocalPaths(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void FileList::dropEvent(QDropEvent *event) {
  const QStringList paths = LocalPaths(event->mimeData());
  if (paths.isEmpty()) {
    event->ignore();
    return;
  }
  // Files and folders arrive together; sorting them out is left to whoever receives filesDropped.
  event->acceptProposedAction();
  emit filesDropped(paths);
}

bool FileList::viewportEvent(QEvent *event) {
  if (event->type() == QEvent::MouseMove)
    emit pointerMoved();
  return QTreeWidget::viewportEvent(event);
}

} // namespace parlavent
