// The application icon: both images are compiled in, at their sizes, in 16 colours, with a
// transparent surround.
#include "ui/app_icon.h"

#include <QIcon>
#include <QImage>
#include <QtTest>

class AppIconTest : public QObject {
  Q_OBJECT

 private slots:
  void images_data();
  void images();
};

void AppIconTest::images_data() {
  QTest::addColumn<QString>("resource");
  QTest::addColumn<int>("size");
  QTest::newRow("16 x 16") << ":/icons/korvalo-16.png" << 16;
  QTest::newRow("32 x 32") << ":/icons/korvalo-32.png" << 32;
}

void AppIconTest::images() {
  QFETCH(QString, resource);
  QFETCH(int, size);

  const QIcon icon = ui::ApplicationIcon();
  QVERIFY(icon.availableSizes().contains(QSize(size, size)));
  // The icon hands out the image drawn for this size, not a scaled copy of the other one.
  // (Premultiplied, so that every fully transparent pixel compares equal whatever its colour.)
  const QImage shown =
      icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);

  const QImage drawn(resource);
  QVERIFY2(!drawn.isNull(), qPrintable(resource));
  QCOMPARE(drawn.size(), QSize(size, size));
  QCOMPARE(drawn.format(), QImage::Format_Indexed8);
  QVERIFY(drawn.colorCount() <= 16);
  QCOMPARE(shown, drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied));

  // The corners are cut away, so the desktop's background shows there.
  for (const QPoint corner :
       {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)}) {
    QCOMPARE(qAlpha(drawn.pixel(corner)), 0);
  }
  // And the middle is opaque.
  QCOMPARE(qAlpha(drawn.pixel(size / 2, size / 2)), 255);
}

QTEST_MAIN(AppIconTest)
#include "app_icon_test.moc"
