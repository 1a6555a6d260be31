// The application icon: every image is compiled in at its size, with a transparent surround; the
// small ones in 16 colours, drawn for their size. At twice the scale, as on a high-density
// screen, each size the window offers gets an image of twice its size of its own.
#include "ui/app_icon.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QSet>
#include <QtTest>

#include "support/qtest_runner.h"

class AppIconTest : public QObject {
  Q_OBJECT

 private slots:
  void readWithoutImagePlugins();
  void images_data();
  void images();
  void twiceTheScale();
};

// Premultiplied, so that every fully transparent pixel compares equal whatever its colour.
static QImage Comparable(const QImage& image) {
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The image plugins' libraries mapped into this process.
static QStringList ImagePluginsLoaded() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("/proc/self/maps unreadable")};
  QStringList loaded;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const QString path = QString::fromUtf8(line.mid(line.indexOf('/')));
    if (line.contains("/imageformats/") && !loaded.contains(path)) loaded.append(path);
  }
  return loaded;
}

// The icon is read while the program starts, before its window is drawn. Its images are PNG, which
// the toolkit reads itself: asking the image plugins would load each of them, and the libraries
// behind them (a JPEG library among them), for nothing. Run first, before anything else here
// reads an image.
void AppIconTest::readWithoutImagePlugins() {
  const QStringList before = ImagePluginsLoaded();
  const QIcon icon = ui::ApplicationIcon(ui::kTitleBarIconSizes);
  QCOMPARE(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
  QCOMPARE(ImagePluginsLoaded(), before);
}

void AppIconTest::images_data() {
  QTest::addColumn<int>("size");
  QTest::addColumn<bool>("sixteenColours");
  QTest::newRow("16 x 16") << 16 << true;
  QTest::newRow("32 x 32") << 32 << true;
  QTest::newRow("48 x 48") << 48 << false;
  QTest::newRow("64 x 64") << 64 << false;
  QTest::newRow("128 x 128") << 128 << false;
  QTest::newRow("256 x 256") << 256 << false;
}

void AppIconTest::images() {
  QFETCH(int, size);
  QFETCH(bool, sixteenColours);
  const QString resource = QStringLiteral(":/icons/korvalo-%1.png").arg(size);

  const QIcon icon = ui::ApplicationIcon();
  QVERIFY(icon.availableSizes().contains(QSize(size, size)));
  // The icon hands out the image made for this size, not a scaled copy of another.
  const QImage shown = Comparable(icon.pixmap(QSize(size, size), 1.0).toImage());

  const QImage drawn(resource);
  QVERIFY2(!drawn.isNull(), qPrintable(resource));
  QCOMPARE(drawn.size(), QSize(size, size));
  if (sixteenColours) {
    QCOMPARE(drawn.format(), QImage::Format_Indexed8);
    QVERIFY(drawn.colorCount() <= 16);
  }
  QCOMPARE(shown, Comparable(drawn));

  // The corners are cut away, so the desktop's background shows there.
  for (const QPoint corner :
       {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)}) {
    QCOMPARE(qAlpha(drawn.pixel(corner)), 0);
  }
  // And the middle is opaque.
  QCOMPARE(qAlpha(drawn.pixel(size / 2, size / 2)), 255);
}

// A window's icon is sent to the desktop as each available size at the screen's scale. At twice
// the scale, each size a title bar, task list or switcher shows (up to 128 px) must come out at
// twice its size and differ from every other: with only the 16 and 32 px images, both sizes came
// out as the same 32 px image.
void AppIconTest::twiceTheScale() {
  const QIcon icon = ui::ApplicationIcon();
  QSet<QByteArray> seen;
  for (const int size : {16, 32, 48, 64, 128}) {
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    const QImage image = Comparable(icon.pixmap(QSize(size, size), 2.0).toImage());
    QCOMPARE(image.size(), QSize(size, size) * 2);
    const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    QVERIFY2(!seen.contains(bytes), qPrintable(QStringLiteral("%1 px").arg(size)));
    seen.insert(bytes);
  }
}

KORVALO_QTEST_MAIN(AppIconTest)
#include "app_icon_test.moc"
