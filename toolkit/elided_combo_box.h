// A drop-down list whose closed box shows a text too long for it cut in the middle with "…", so
// that both the start and the end of a drive's name or a path show.
#pragma once

#include <QComboBox>

namespace toolkit {

// Give it a minimum width: Qt's own minimum for a drop-down list is as wide as its widest item.
class ElidedComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit ElidedComboBox(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace toolkit
