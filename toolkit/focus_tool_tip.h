// A widget's tooltip shown when the widget takes the keyboard focus, for a text that is cut to the
// room it has: what the pointer's hover shows, the keyboard reaches too.
#pragma once

class QWidget;

namespace toolkit {

// Makes `widget` a stop of the Tab chain, and shows its tooltip beneath it while it has the focus
// (again when the tooltip changes meanwhile); the tooltip goes when the focus does.
void ShowToolTipOnFocus(QWidget& widget);

}  // namespace toolkit
