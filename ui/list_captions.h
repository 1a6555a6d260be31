// Names the drop-down lists of a window for screen readers.
#pragma once

class QWidget;

namespace ui {

// On Linux the accessibility bridge gives a drop-down list its current item as name and takes
// the list's own name from the label that names it. For every list directly inside `parent`
// that has an accessible name, this adds such a label, hidden, with that name as its text, so
// "1行目のドライブ" is read before the drive. Nothing on screen changes.
void AddListCaptions(QWidget& parent);

}  // namespace ui
