// The plugins loaded on a thread of their own, then the icons that need them drawn on the GUI
// thread, as the main window's construction does: the drive drawing and the menu bar's overflow
// icon come out drawn, and the toolkit says nothing on the way (a file the thread cannot read, an
// object made for a parent in another thread would each be said on every start). The thread ends
// first here; in the program the GUI thread goes on meanwhile (the window tests).
#include "toolkit/plugin_read_ahead.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QStyle>
#include <QtTest>

#include "drives/drive_table.h"
#include "support/application_test_main.h"
#include "toolkit/drive_icons.h"

namespace {

// Whether any pixel of the image is not fully transparent.
bool Drawn(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) {
      if (qAlpha(argb.pixel(x, y)) != 0) return true;
    }
  }
  return false;
}

}  // namespace

class PluginReadAheadTest : public QObject {
  Q_OBJECT

 private slots:
  void iconsDrawnOnceThePluginsAreLoadedElsewhere() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    { const toolkit::PluginReadAhead plugins(toolkit::FixedDiskDrawingFile()); }
    QVERIFY(QImageReader::supportedImageFormats().contains("svg"));
    // What the form's first picker and its menu bar ask for.
    QVERIFY(Drawn(toolkit::DriveIcon(drives::DriveType::Fixed).pixmap(QSize(16, 16)).toImage()));
    const QIcon overflow =
        QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    QVERIFY(Drawn(overflow.pixmap(QSize(16, 16)).toImage()));
  }
};

KORVALO_APPLICATION_TEST_MAIN(PluginReadAheadTest)
#include "plugin_read_ahead_test.moc"
