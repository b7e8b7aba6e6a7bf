#pragma once

#include <QStringList>
#include <QTreeWidget>

namespace parlavent {

// The list of source MP3 files: each item one source, in the order added,
// duplicates allowed, showing the file name under "MP3 File(s)" and its
// folder beside it, both cut in the middle when narrow; the full path is in
// the tool tip. Delete and a double-click remove the selected item; files and
// folders dropped on it are handed on through filesDropped.
class FileList : public QTreeWidget {
  Q_OBJECT
public:
  explicit FileList(QWidget *parent = nullptr);

  // Adds one item; its tool tip holds the whole path.
  void addPath(const QString &path);
  // The full path of the source an item stands for.
  static QString pathOf(const QTreeWidgetItem &item);
  QStringList paths() const;
  int count() const { return topLevelItemCount(); }
  QString pathAt(int index) const;
  // Each item keeps one number for its life, never given to another item,
  // so work on an item finds it however the list changes meanwhile.
  quint64 idAt(int index) const;
  // The item with that number; null once it has been removed.
  QTreeWidgetItem *itemWithId(quint64 id) const;
  // The header and two rows at least; a window gives it more.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // IsInList: true when some item's path equals path exactly.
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
  void resizeEvent(QResizeEvent *event) override;

private:
  // The names' column as wide as the widest name (up to most of the view),
  // the folders' column the rest; until the user moves a column's line.
  void fitColumns();
  int heightForRows(int rows) const;

  int widestName_ = 0;
  bool fitting_ = false;
  bool userSized_ = false;
};

} // namespace parlavent
