/*
 * Builds a window's widgets from its design table and keeps them in maps keyed by design name,
 * which the lookups and setters read. Button clicks and result list clicks leave through the sink
 * with the control's name, so handlers need not know the widgets. A result list pairs a view with
 * a model that reads cells from a row source on demand and remembers how many rows, and which
 * version of them, the view was last told about. New rows therefore show only after showNewRows or
 * a model reset. Text passes through the code page conversion on its way to and from the widgets.
 */
#include "app/gui/designed_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>

#include "app/gui/position_chart.h"
#include "app/window_controls.h"
#include "support/text_codec.h"

namespace zv {

// Goes through UTF-8. The length is passed along, so the text may hold NUL bytes and the view need
// not end in one.
QString toQString(std::string_view text) {
  const std::string utf8 = gbkToUtf8(text);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The QByteArray is a named local because the string_view handed to utf8ToGbk points into its
// buffer.
std::string fromQString(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return utf8ToGbk(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// ---- ResultListModel

ResultListModel::ResultListModel(std::vector<ColumnDesign> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

// The reset makes attached views drop their selection and read everything again. The count and
// version are taken inside it, so rowCount() already answers for the new source when the views
// ask.
void ResultListModel::setSource(const ListRowSource* rows) {
  beginResetModel();
  source_ = rows;
  shownRows_ = rows ? rows->rowCount() : 0;
  shownVersion_ = rows ? rows->rowsVersion() : 0;
  endResetModel();
}

// Rows are announced as appended only while the version stands still; a changed version means
// known rows may differ, so the whole list is reset through setSource.
void ResultListModel::showNewRows() {
  if (source_ && source_->rowsVersion() != shownVersion_) {
    setSource(source_);
    return;
  }
  // With 10 rows shown and 13 stored, rows 10 to 12 are announced. Qt wants the count to change
  // between the begin and end calls, so shownRows_ is set there. An equal or smaller count
  // announces nothing.
  const int stored = source_ ? source_->rowCount() : 0;
  if (stored <= shownRows_) return;
  beginInsertRows(QModelIndex(), shownRows_, stored - 1);
  shownRows_ = stored;
  endInsertRows();
}

void ResultListModel::setColumns(std::vector<ColumnDesign> columns) {
  beginResetModel();
  columns_ = std::move(columns);
  shownRows_ = source_ ? source_->rowCount() : 0;
  shownVersion_ = source_ ? source_->rowsVersion() : 0;
  endResetModel();
}

// Gives the announced count, not the source's current one: a view must not meet rows it was not
// told about. A valid parent has no children, as the table is flat.
int ResultListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shownRows_;
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

// checkIndex tests against shownRows_ and columns_, so the row asked for can be one the source has
// since dropped.
QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  if (!source_) return {};
  if (role == Qt::ToolTipRole) {
    // An empty tip becomes an invalid QVariant, so that no tool tip appears.
    const std::string tip = source_->toolTip(index.row());
    return tip.empty() ? QVariant() : QVariant(toQString(tip));
  }
  if (role != Qt::DisplayRole) return {};
  // A row that left since the last look reads as empty until the list is shown afresh.
  return toQString(source_->cellText(index.row(), index.column()));
}

// Row headings and the other roles fall through to Qt's defaults; the range check guards the index
// into columns_.
QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  return toQString(columns_[static_cast<std::size_t>(section)].title);
}

// ---- ResultListView

ResultListView::ResultListView(const std::vector<ColumnDesign>& columns, QWidget* parent)
    : QTableView(parent), model_(new ResultListModel(columns, this)) {
  // Must come before the setColumnWidth calls: the header has no sections to size until a model
  // with columns is attached.
  setModel(model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setHighlightSections(false);
  for (std::size_t column = 0; column < columns.size(); ++column) {
    setColumnWidth(static_cast<int>(column), columns[column].width);
  }
}

// Returns -1 when nothing is selected. Single selection of whole rows means there is at most one
// row to report.
int ResultListView::selectedRow() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// The range is the model's announced rows, so a row just added to the source can be selected only
// after showNewRows.
void ResultListView::setSelectedRow(int row) {
  if (row < 0 || row >= model_->rowCount()) {
    clearSelection();
    return;
  }
  selectRow(row);
  scrollTo(model_->index(row, 0));
}

// The model takes the columns first because sectionSizeHint measures the new headings. A column
// designed 40 wide whose heading needs 55 gets 55.
void ResultListView::setColumns(const std::vector<ColumnDesign>& columns) {
  clearSelection();
  model_->setColumns(columns);
  for (std::size_t column = 0; column < columns.size(); ++column) {
    const int at = static_cast<int>(column);
    setColumnWidth(at, std::max(columns[column].width, horizontalHeader()->sectionSizeHint(at)));
  }
}

// The base class moves the selection before the signal goes out, so a listener that calls
// selectedRow() sees the row just clicked, or -1 for a click below the rows.
void ResultListView::mousePressEvent(QMouseEvent* event) {
  QTableView::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // A click below the last row selects nothing.
  if (!indexAt(event->position().toPoint()).isValid()) clearSelection();
  emit leftClicked();
}

// The first click of the pair has already gone through mousePressEvent, so listeners hear
// leftClicked before leftDoubleClicked.
void ResultListView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
    emit leftDoubleClicked();
  }
}

// ---- DesignedWindow

DesignedWindow::DesignedWindow(WindowId id, EventSink sink) : id_(id), sink_(std::move(sink)) {
  const WindowDesign& window = windowDesign(id);
  setObjectName(QString::fromLatin1(window.id == WindowId::Login     ? "LoginWindow"
                                    : window.id == WindowId::Keyword ? "KeywordWindow"
                                    : window.id == WindowId::Pattern ? "PatternWindow"
                                                                     : "RankWindow"));
  setWindowTitle(toQString(window.caption));
  // The designs place controls by the pixel; a 12 px font fits their smallest boxes (19 px high).
  QFont designFont = font();
  designFont.setPixelSize(12);
  // Set before any control is built: child widgets inherit the font, and a result list derives its
  // row height from it on construction.
  setFont(designFont);
  setFixedSize(window.width, window.height);
  move(window.x, window.y);

  // A container has to precede its contents in the design, because widget() finds only what
  // earlier rounds stored. When the container is not found, the control is placed on the window
  // itself.
  for (const auto& control : window.controls) {
    QWidget* parent = this;
    if (!control.container.empty()) {
      QWidget* container = widget(control.container);
      if (auto* tabs = qobject_cast<QTabWidget*>(container)) {
        parent = tabs->widget(control.tabPage);
      } else if (container) {
        parent = container;
      }
    }
    if (QWidget* made = build(control, parent)) widgets_.emplace(control.name, made);
    // The empty entry registers the dialog; setDialogFileName ignores names that have none.
    if (control.kind == ControlKind::FileDialog) dialogNames_.emplace(control.name, QString());
    backgrounds_.emplace(control.name, control.background);
    // Needs both the widget and the background entry in place, or setBackground returns without
    // effect. Controls with the default face colour keep their native look.
    if (control.background != kControlFace) setBackground(control.name, control.background);
  }
  placeTabLists();
  if (id == WindowId::Login) {
    // Enter in the password box clicks the login button.
    auto* password = qobject_cast<QLineEdit*>(widget(loginWindowControls().passwordBox));
    auto* login = qobject_cast<QAbstractButton*>(widget(loginWindowControls().loginButton));
    // click() takes the same route as the mouse, so Enter reaches the sink as a Clicked event of
    // the login button, and does nothing while that button is disabled.
    if (password && login) connect(password, &QLineEdit::returnPressed, login, &QAbstractButton::click);
  }
}

// Creates the widget for one design entry, then names and places it in its parent's coordinates.
// The parent owns the result. A file dialog yields nullptr, since it has no widget.
QWidget* DesignedWindow::build(const ControlDesign& design, QWidget* parent) {
  const QString text = toQString(design.text);
  QWidget* made = nullptr;
  switch (design.kind) {
    case ControlKind::Label:
      made = new QLabel(text, parent);
      break;
    case ControlKind::EditBox:
    case ControlKind::MaskedEditBox: {
      auto* edit = new QLineEdit(text, parent);
      if (design.kind == ControlKind::MaskedEditBox) edit->setEchoMode(QLineEdit::Password);
      // The style's frame and margins leave a 19 px box too little room for a line of Chinese text.
      if (design.height < 24) {
        edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #a0a0a0; padding: 0px 2px; }"));
      }
      made = edit;
      break;
    }
    case ControlKind::Button: {
      auto* button = new QPushButton(text, parent);
      button->setAutoDefault(false);
      made = button;
      break;
    }
    case ControlKind::PictureButton: {
      // The text is kept as the control's property; the picture is what shows.
      auto* button = new QToolButton(parent);
      button->setText(text);
      button->setToolButtonStyle(Qt::ToolButtonIconOnly);
      button->setIcon(QIcon(QString::fromStdString(design.picture)));
      // Leaves 2 px free on each side: a 24 by 24 button gets a 20 by 20 icon.
      button->setIconSize(QSize(design.width - 4, design.height - 4));
      button->setAutoRaise(true);
      made = button;
      break;
    }
    case ControlKind::CheckBox: {
      auto* box = new QCheckBox(text, parent);
      box->setChecked(design.ticked);
      made = box;
      break;
    }
    case ControlKind::Picture:
    case ControlKind::Panel: {
      auto* picture = new QLabel(parent);
      picture->setPixmap(QPixmap(QString::fromStdString(design.picture)));
      picture->setScaledContents(true);
      made = picture;
      break;
    }
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setRange(0, 100);
      bar->setValue(0);
      bar->setTextVisible(false);
      // A styled chunk is drawn at any width; the plain style leaves it out below a few percent.
      bar->setStyleSheet(
          QStringLiteral("QProgressBar { border: 1px solid #a0a0a0; border-radius: 2px; "
                         "background: white; } QProgressBar::chunk { background: #38b5e6; }"));
      made = bar;
      break;
    }
    case ControlKind::TabControl: {
      auto* tabs = new QTabWidget(parent);
      // The pages are made together with the tab control, so that controls designed for a page
      // find it as their parent when their turn comes.
      for (const auto& page : windowDesign(id_).tabPages) tabs->addTab(new QWidget(tabs), toQString(page));
      made = tabs;
      break;
    }
    case ControlKind::ResultList: {
      // A design without columns of its own gets the standard result list columns.
      auto* list = new ResultListView(design.columns.empty() ? resultListColumns() : design.columns, parent);
      const std::string name = design.name;
      connect(list, &ResultListView::leftClicked, this,
              [this, name] { sink_(name, ControlEvent::ListClicked); });
      connect(list, &ResultListView::leftDoubleClicked, this,
              [this, name] { sink_(name, ControlEvent::ListDoubleClicked); });
      made = list;
      break;
    }
    case ControlKind::Chart:
      made = new PositionChart(parent);
      break;
    case ControlKind::FileDialog:
      return nullptr;
  }
  made->setObjectName(toQString(design.name));
  made->setGeometry(design.x, design.y, design.width, design.height);
  // A check box is also a QAbstractButton, so it is excluded by kind; ticking one sends nothing to
  // the sink.
  if (auto* button = qobject_cast<QAbstractButton*>(made); button && design.kind != ControlKind::CheckBox) {
    const std::string name = design.name;
    connect(button, &QAbstractButton::clicked, this, [this, name] { sink_(name, ControlEvent::Clicked); });
  }
  return made;
}

// Lists inside a tab control are designed relative to the tab control; their page starts below the tab
// bar, so they are placed once the page has its final geometry.
void DesignedWindow::placeTabLists() {
  for (const auto& control : windowDesign(id_).controls) {
    if (control.tabPage < 0) continue;
    // The filter watches the page, not the list. Several controls on one page are no problem, as
    // Qt keeps a single registration per filter object.
    if (QWidget* list = widget(control.name)) list->parentWidget()->installEventFilter(this);
  }
}

// Places the controls on tab pages again whenever a page moves, resizes or shows. Setting a list's
// geometry sends events to the list and not to its page, so this does not trigger itself.
bool DesignedWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show) {
    // Every page of a tab control shares one origin, even pages not laid out yet.
    for (const auto& control : windowDesign(id_).controls) {
      if (control.tabPage < 0) continue;
      QWidget* list = widget(control.name);
      auto* tabs = qobject_cast<QTabWidget*>(widget(control.container));
      if (!list || !tabs) continue;
      // Turns tab control coordinates into page coordinates. With the page origin at (2, 25), a
      // list designed at (10, 40) goes to (8, 15) on its page.
      const QPoint pageOrigin = list->parentWidget()->mapTo(tabs, QPoint(0, 0));
      list->setGeometry(control.x - pageOrigin.x(), control.y - pageOrigin.y(), control.width,
                        control.height);
    }
  }
  // The base class returns false, so the page still handles the event itself.
  return QWidget::eventFilter(watched, event);
}

// Gives nullptr for an unknown name and also for a widget already destroyed, since the map holds
// QPointers.
QWidget* DesignedWindow::widget(std::string_view control) const {
  auto found = widgets_.find(control);
  return found == widgets_.end() ? nullptr : found->second.data();
}

// Also nullptr when the control exists but is not a result list.
ResultListView* DesignedWindow::list(std::string_view control) const {
  return qobject_cast<ResultListView*>(widget(control));
}

QString DesignedWindow::dialogFileName(std::string_view dialog) const {
  auto found = dialogNames_.find(dialog);
  return found == dialogNames_.end() ? QString() : found->second;
}

void DesignedWindow::setDialogFileName(std::string_view dialog, const QString& name) {
  auto found = dialogNames_.find(dialog);
  if (found != dialogNames_.end()) found->second = name;
}

// With x 100, width 50 and roomLeft 30, a text needing 70 gives width 70 and left edge 80, so the
// right edge stays at 150. A text needing 95 stops at 80 wide.
void DesignedWindow::fitLabel(std::string_view control) {
  const ControlDesign* design = this->design(control);
  auto* label = qobject_cast<QLabel*>(widget(control));
  if (!design || !label || design->roomLeft == 0) return;
  const int width = std::clamp(label->sizeHint().width(), design->width, design->width + design->roomLeft);
  label->setGeometry(design->x + design->width - width, design->y, width, design->height);
}

// An unknown control gives 0, which is also the value of black.
std::uint32_t DesignedWindow::background(std::string_view control) const {
  auto found = backgrounds_.find(control);
  return found == backgrounds_.end() ? 0 : found->second;
}

void DesignedWindow::setBackground(std::string_view control, std::uint32_t rgb) {
  QWidget* target = widget(control);
  auto found = backgrounds_.find(control);
  if (!target || found == backgrounds_.end()) return;
  found->second = rgb;
  // Red sits in the lowest byte: 0xE6B538 gives red 56, green 181 and blue 230.
  const int red = static_cast<int>(rgb & 0xFF), green = static_cast<int>((rgb >> 8) & 0xFF),
            blue = static_cast<int>((rgb >> 16) & 0xFF);
  // Native styles may ignore the palette for push buttons, so these are coloured by a style sheet,
  // which also fixes white text and a border.
  if (qobject_cast<QPushButton*>(target)) {
    target->setStyleSheet(QStringLiteral("QPushButton { background-color: rgb(%1,%2,%3); color: white; "
                                         "border: 1px solid rgb(40,130,170); border-radius: 3px; }")
                              .arg(red)
                              .arg(green)
                              .arg(blue));
  } else {
    QPalette palette = target->palette();
    palette.setColor(target->backgroundRole(), QColor(red, green, blue));
    target->setPalette(palette);
    // Without this, widgets such as labels leave their background unpainted and the new palette
    // colour would not show.
    target->setAutoFillBackground(true);
  }
}

void DesignedWindow::setMousePointer(MousePointer pointer) {
  mousePointer_ = pointer;
  if (pointer == MousePointer::Wait) {
    setCursor(Qt::WaitCursor);
  } else {
    setCursor(Qt::ArrowCursor);
  }
}

// Qt hides the window only after this handler returns, so a directly connected slot runs while it
// is still showing.
void DesignedWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  emit closedByUser();
}

}  // namespace zv
