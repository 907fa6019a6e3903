#pragma once
// A window built from its design: every control placed where designed, named by its design name
// (objectName), with its designed text. The result lists are model/view so that very long lists stay
// fluid. Only touched on the GUI thread.
#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/window_design.h"

namespace zv {

// Converts between program text (code page 936) and the toolkit's text.
QString toQString(std::string_view text);
std::string fromQString(const QString& text);

// Shows the rows of a ListRowSource (an engine's run) in the list's text columns. The rows live in the
// source; the model announces the rows added since its last look with one beginInsertRows/endInsertRows,
// when told to, so that a flood of appends costs one view update. A source whose rows changed or left is
// shown afresh.
class ResultListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ResultListModel(std::vector<ColumnDesign> columns, QObject* parent = nullptr);

  // Shows `rows` (nullptr: none) from now on, with every row it holds.
  void setSource(const ListRowSource* rows);
  // Announces the rows the source gained since the last look.
  void showNewRows();
  // Takes these columns in place of its own; the rows are shown afresh.
  void setColumns(std::vector<ColumnDesign> columns);
  const std::vector<ColumnDesign>& columns() const { return columns_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<ColumnDesign> columns_;
  const ListRowSource* source_ = nullptr;
  int shownRows_ = 0;
  std::uint64_t shownVersion_ = 0;
};

// A report-style list: a left click in the item area (on a row or the empty space below the rows)
// reports `clicked` after the selection has followed it; keyboard moves report nothing.
class ResultListView : public QTableView {
  Q_OBJECT
 public:
  ResultListView(const std::vector<ColumnDesign>& columns, QWidget* parent = nullptr);
  ResultListModel* resultModel() const { return model_; }
  int selectedRow() const;
  // Selects `row`, or nothing when it is outside the rows, and brings it into view.
  void setSelectedRow(int row);
  // Takes these columns, each at least as wide as its heading needs; nothing stays selected.
  void setColumns(const std::vector<ColumnDesign>& columns);

 signals:
  void leftClicked();
  // A double click on a row (not below the rows).
  void leftDoubleClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  ResultListModel* model_;
};

class DesignedWindow : public QWidget {
  Q_OBJECT
 public:
  using EventSink = std::function<void(const std::string& control, ControlEvent event)>;
  DesignedWindow(WindowId id, EventSink sink);

  WindowId id() const { return id_; }
  const ControlDesign* design(std::string_view control) const { return findControlDesign(id_, control); }
  // The control's widget, or nullptr (also for file dialogs, which have no widget).
  QWidget* widget(std::string_view control) const;
  ResultListView* list(std::string_view control) const;

  // File dialogs remember the confirmed name per dialog control.
  QString dialogFileName(std::string_view dialog) const;
  void setDialogFileName(std::string_view dialog, const QString& name);

  // A label designed with room to its left widens into it as far as its text needs, its right edge
  // kept; back in its designed box when the text fits there.
  void fitLabel(std::string_view control);
  std::uint32_t background(std::string_view control) const;
  void setBackground(std::string_view control, std::uint32_t rgb);
  MousePointer mousePointer() const { return mousePointer_; }
  void setMousePointer(MousePointer pointer);

 signals:
  // The user closed the window by its title bar.
  void closedByUser();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* build(const ControlDesign& design, QWidget* parent);
  void placeTabLists();

  WindowId id_;
  EventSink sink_;
  std::map<std::string, QPointer<QWidget>, std::less<>> widgets_;
  std::map<std::string, QString, std::less<>> dialogNames_;
  std::map<std::string, std::uint32_t, std::less<>> backgrounds_;
  MousePointer mousePointer_ = MousePointer::Arrow;
  bool closingByCode_ = false;
  friend class QtControls;
};

}  // namespace zv
