// Text from a drive, a file or the system, shown as it is written wherever Qt would otherwise
// take it for markup.
//
// A tooltip, a message box or a label left to guess reads a text as HTML when Qt::mightBeRichText
// says it might be: a mount point named "<img src=x>" would then load x from the current folder
// (a FIFO there blocks the GUI thread for good), and "<img width=30000 height=30000>" allocates
// gigabytes. Every tooltip of such a text is made with these functions; labels that show one are
// Qt::PlainText.
#pragma once

#include <QString>
#include <QVariant>
#include <Qt>

class QEvent;
class QObject;
class QWidget;

namespace toolkit {

// `text` in a form that a widget guessing at markup shows as written, character for character,
// each line on a line of its own and never wrapped: the text itself where Qt would show it as
// plain text, otherwise the text escaped inside markup of our own.
QString LiteralText(const QString& text);

// The role under which an item whose tooltip was set by SetLiteralToolTip keeps the text as
// written, for whoever adds to the tooltip later.
inline constexpr int kToolTipTextRole = Qt::UserRole + 0x100;

// An item's tooltip (a QListWidgetItem, a QTableWidgetItem): LiteralText(text), and the text
// itself under kToolTipTextRole. A screen reader reads no item's tooltip: the text is the item's
// accessible description too, unless it only repeats what the item shows.
template <typename Item>
requires requires(Item& item) { item.setData(Qt::ToolTipRole, QVariant()); }
void SetLiteralToolTip(Item& item, const QString& text) {
  item.setData(Qt::ToolTipRole, LiteralText(text));
  item.setData(kToolTipTextRole, text);
  item.setData(Qt::AccessibleDescriptionRole,
               text == item.data(Qt::DisplayRole).toString() ? QString() : text);
}

// The text an item's tooltip shows, as SetLiteralToolTip was given it.
template <typename Item>
QString ToolTipText(const Item& item) {
  return item.data(kToolTipTextRole).toString();
}

// A widget's tooltip, LiteralText(text). A screen reader reads a widget's tooltip as its
// description unless it has one: where the tooltip is markup, the widget is given the text as
// written for its description. For widgets without a description of their own.
void SetLiteralToolTip(QWidget& widget, const QString& text);

// The tooltips of the items of every list and tree under `parent` shown as LiteralText: for Qt's
// own views, whose models we do not fill (a file dialog's places, whose tooltips are their
// paths). Not for views of our own models, whose tooltips are LiteralText already.
void ShowItemToolTipsAsWritten(QWidget& parent);

// Qt's own message boxes take their texts for markup where they look like it, and some name a
// file from a drive (a file dialog's "already exists"). Called for every event the application
// delivers (Application::notify): a message box about to show is made plain text.
void ShowMessageBoxAsWritten(QObject* receiver, const QEvent& event);

}  // namespace toolkit
