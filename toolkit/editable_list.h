// Drop-down lists the user may also type into.
#pragma once

#include <initializer_list>

class QComboBox;

namespace toolkit {

// Makes the lists editable, as QComboBox::setEditable(true) does, with the toolkit's completion
// of typed text, but without building what nobody needs before the list is used: setEditable
// builds the drop-down part at once, and each list's completer, which for a window of eight such
// lists is a good part of its start-up. The drop-down part is built when it first opens, with the
// item painter of an editable list; the completer when the list first takes the focus. The edit
// field takes the list's accessible name.
void MakeEditable(std::initializer_list<QComboBox*> lists);

}  // namespace toolkit
