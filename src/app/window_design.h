#pragma once
// The four windows as designed: caption, client size and every control with its kind, place, size,
// designed text and container. Both the in-memory controls and the Qt windows are built from here, so
// the layout lives in one place. Names and texts are code page 936.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/controls.h"

namespace zv {

// The normal background of controls not designed with a colour of their own.
constexpr std::uint32_t kControlFace = rgbColour(240, 240, 240);

enum class ControlKind {
  Label,
  EditBox,
  MaskedEditBox,  // one line, input masked
  Button,
  PictureButton,  // shows a picture instead of its text
  CheckBox,
  Picture,
  Panel,  // a picture control that contains other controls
  ProgressBar,
  TabControl,
  ResultList,  // report-style list with the result columns
  FileDialog,  // not shown in the window
  Chart,       // a line of positions over time
};

// A column of a report-style list.
using ColumnDesign = ListColumn;

struct ControlDesign {
  std::string name;
  ControlKind kind = ControlKind::Label;
  int x = 0, y = 0, width = 0, height = 0;  // relative to the container (window, panel or tab control)
  std::string text;                         // as designed
  bool ticked = false;                      // check boxes
  std::string container;                    // empty: the window; else the panel or tab control
  int tabPage = -1;                         // in a tab control: the 0-based page
  std::string picture;                      // resource path of the picture, if any
  std::uint32_t background = kControlFace;  // normal background colour
  std::vector<ColumnDesign> columns;        // lists; empty: the result lists' columns
  // Labels: how far left of x a text wider than the box may reach, its right edge kept.
  int roomLeft = 0;
};

struct WindowDesign {
  WindowId id = WindowId::Login;
  std::string caption;  // "Zelvoran"
  int x = 50, y = 50, width = 0, height = 0;
  std::vector<ControlDesign> controls;  // in tab order: a container precedes what it holds
  std::vector<std::string> tabPages;    // page captions of the window's tab control
};

const WindowDesign& windowDesign(WindowId window);
// The control of that name, or nullptr.
const ControlDesign* findControlDesign(WindowId window, std::string_view control);

// The result lists' columns: "关键词" 250, "排名" 150, "详情" 150.
const std::vector<ColumnDesign>& resultListColumns();
// Every window in the order they follow one another.
const std::vector<WindowId>& allWindows();

}  // namespace zv
