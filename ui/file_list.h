#pragma once

#include <QStringList>
#include <QTreeWidget>

namespace parlavent {

// The list of source MP3 files: one column "MP3 File(s)", each item the full
// path of one source, in the order added, duplicates allowed. Delete and a
// double-click remove the selected item; files and folders dropped on it are
// handed on through filesDropped.
class FileList : public QTreeWidget {
  Q_OBJECT
public:
  explicit FileList(QWidget *parent = nullptr);

  // Adds one item; its tool tip holds the whole path.
  void addPath(const QString &path);
  QStringList paths() const;
  int count() const { return topLevelItemCount(); }
  QString pathAt(int index) const;
  // Each item keeps one number for its life, never given to another item,
  // so work on an item finds it however the list changes meanwhile.
  quint64 idAt(int index) const;
  // The item with that number; null once it has been removed.
  QTreeWidgetItem *itemWithId(quint64 id) const;
  // IsInList: true when some item's text equals path exactly.
  bool contains(const QString &path) const;
  // Removes the selected item, if any.
  void removeSelected();

signals:
  // Local paths dropped on the list, in the order given.
  void filesDropped(const QStringList &paths);
  // The mouse moved over the list.
  void pointerMoved();

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  bool viewportEvent(QEvent *event) override;
};

} // namespace parlavent
