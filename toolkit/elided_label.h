// A label of plain text that never sizes its window: a line too long for the label is shown cut
// in the middle with "…", so that both the start and the end of a path or a drive's name show.
#pragma once

#include <QLabel>

namespace toolkit {

// text() stays the whole text, which is what a screen reader reads; where a line is cut and the
// label has no tooltip of its own, the whole text is its tooltip. Lines are never wrapped.
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  // The text as drawn at the label's present width.
  QString ShownText() const;

  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace toolkit
