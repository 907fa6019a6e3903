// Replaced by the windows.
namespace zv {
int guiPlaceholder() { return 0; }
}  // namespace zv
