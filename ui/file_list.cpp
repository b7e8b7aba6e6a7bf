#include "ui/file_list.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

namespace parlavent {

namespace {

constexpr int IdRole = Qt::UserRole + 1;

QStringList LocalPaths(const QMimeData *data) {
  QStringList paths;
  if (!data || !data->hasUrls())
    return paths;
  for (const QUrl &url : data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty())
      paths.append(url.toLocalFile());
  return paths;
}

} // namespace

FileList::FileList(QWidget *parent) : QTreeWidget(parent) {
  setColumnCount(1);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setDropIndicatorShown(false);
  setTextElideMode(Qt::ElideNone);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  header()->setStretchLastSection(false);
  viewport()->setMouseTracking(true);
}

void FileList::addPath(const QString &path) {
  static quint64 lastId = 0;
  auto *item = new QTreeWidgetItem(QStringList{path});
  item->setToolTip(0, path);
  item->setData(0, IdRole, ++lastId);
  addTopLevelItem(item);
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
  return item ? item->text(0) : QString();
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
  for (int i = 0; i < count(); ++i)
    found = found || pathAt(i) == path;
  return found;
}

void FileList::removeSelected() {
  const QList<QTreeWidgetItem *> selected = selectedItems();
  if (selected.isEmpty())
    return;
  delete selected.first();
}

void FileList::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Delete) {
    removeSelected();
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
  event->acceptProposedAction();
  emit filesDropped(paths);
}

bool FileList::viewportEvent(QEvent *event) {
  if (event->type() == QEvent::MouseMove)
    emit pointerMoved();
  return QTreeWidget::viewportEvent(event);
}

} // namespace parlavent
