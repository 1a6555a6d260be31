// A drop-down list whose closed box shows a text too long for it cut in the middle with "…", so
// that both the start and the end of a drive's name or a path show.
#pragma once

#include <QComboBox>

namespace platform {

// The box keeps the size it is given; set its size policy to AdjustToMinimumContentsLengthWithIcon
// where no item's text should size its window.
class ElidedComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit ElidedComboBox(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace platform
