// The drive picker beyond its items: tooltips and the sizes asked in the background, the note of
// a fallback from O_DIRECT, the width of the open list, and icons that stay sharp when scaled.
#include "toolkit/drive_combo_box.h"

#include <QAbstractItemView>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
#include <QHelpEvent>
#include <QtTest>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/application_test_main.h"
#include "wording/drive_description.h"
#include "drives/drive_table.h"
#include "toolkit/drive_icons.h"
#include "toolkit/font_setup.h"
#include "toolkit/drive_space_survey.h"
#include "support/shown_by_qt.h"
#include "support/test_doubles.h"

namespace {

using drives::DriveType;

using testing_support::MakeDrive;

// The tooltip as a person reads it.
QString ShownText(const QString& toolTip) { return testing_support::AsQtShows(toolTip).text; }

QString ItemToolTip(const toolkit::TDriveComboBox& combo, char letter) {
  return ShownText(combo.itemData(combo.findData(QChar(letter)), Qt::ToolTipRole).toString());
}

// The tooltip text for these facts, with the user's decimal separator as the picker uses it.
QString Expected(const drives::Drive& drive, wording::DriveFacts facts) {
  facts.decimalSeparator = toolkit::Application::Instance()->DecimalSeparator();
  return QString::fromStdString(wording::DriveToolTip(drive, facts));
}

wording::DriveFacts WithSpace(drives::DriveSpace space) {
  wording::DriveFacts facts;
  facts.space = space;
  return facts;
}

// Stands in for statvfs: answers at once for the letters in `answers`, never for `hanging` (its
// thread waits until the process ends), and records every drive it is handed.
class FakeAsker {
 public:
  struct State {
    std::mutex mutex;
    std::condition_variable never;
    std::set<char> asked;
  };

  FakeAsker(std::map<char, drives::DriveSpace> answers, char hanging)
      : state_(std::make_shared<State>()) {
    // The state is shared with threads that may outlive this object, so it is never freed.
    static std::vector<std::shared_ptr<State>> kept;
    kept.push_back(state_);
    toolkit::DriveSpaceSurvey::SetAskerForTesting(
        [state = state_, answers = std::move(answers),
         hanging](const drives::Drive& drive) -> std::optional<drives::DriveSpace> {
          std::unique_lock lock(state->mutex);
          state->asked.insert(drive.letter);
          if (drive.letter == hanging) {
            state->never.wait(lock, [] { return false; });
          }
          const auto it = answers.find(drive.letter);
          if (it == answers.end()) return std::nullopt;
          return it->second;
        });
  }
  ~FakeAsker() { toolkit::DriveSpaceSurvey::SetAskerForTesting({}); }

  std::set<char> Asked() const {
    std::lock_guard lock(state_->mutex);
    return state_->asked;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

class DriveComboBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void toolTipsShowPathsAsText();
  void sizesArriveFromTheBackground();
  void openingTheListAsksTheSizesAgain();
  void restingOnTheBoxAsksTheSizesAgain();
  void cacheDropFallbackNote();
  void newToolTipDrawsNothing();
  void openListShowsWholeItems_data();
  void openListShowsWholeItems();
  void closedBoxCutsLongTextInTheMiddle_data();
  void closedBoxCutsLongTextInTheMiddle();
  void iconsDrawnForLargeSizes_data();
  void iconsDrawnForLargeSizes();
  void ramDriveHasItsOwnIcon();
};

// Each item tells what it stands for, and the closed box tells the chosen one's. A name that
// looks like markup is shown as it is written.
void DriveComboBoxTest::toolTipsShowPathsAsText() {
  const std::vector<drives::Drive> drives = {
      MakeDrive('c', DriveType::Fixed, "/", "/dev/sda2", "ext4"),
      MakeDrive('d', DriveType::Fixed, "/mnt/<b>Bold</b> &amp; x", "/dev/sdb1", "xfs"),
      MakeDrive('g', DriveType::Ram, "/mnt/a\nb", "tmpfs", "tmpfs"),
  };
  testing_support::ScopedDriveTable table(drives::DriveTable::FromDrives(drives));
  toolkit::TDriveComboBox combo;
  for (const drives::Drive& drive : drives) {
    QCOMPARE(ItemToolTip(combo, drive.letter), Expected(drive, {}));
  }
  QVERIFY(ItemToolTip(combo, 'd').contains(QStringLiteral("/mnt/<b>Bold</b> &amp; x")));
  // However narrow the tip, each line stays one line: a path broken in two would read as two.
  for (const drives::Drive& drive : drives) {
    const testing_support::ShownByQt shown = testing_support::AsQtShows(
        combo.itemData(combo.findData(QChar(drive.letter)), Qt::ToolTipRole).toString(), 40);
    QCOMPARE(shown.lines, Expected(drive, {}).count(QLatin1Char('\n')) + 1);
  }
  // The newline is written as an escape, so the mount point stays on its own line.
  QVERIFY(ItemToolTip(combo, 'g').contains(QStringLiteral("/mnt/a\\012b")));

  combo.SetDrive('d');
  QCOMPARE(ShownText(combo.toolTip()), Expected(drives[1], {}));
  combo.SetDrive('g');
  QCOMPARE(ShownText(combo.toolTip()), Expected(drives[2], {}));
  combo.SetDrive('\0');
  QCOMPARE(combo.toolTip(), QString());
}

// Sizes come from threads of their own once the event loop runs: a drive whose answer never comes
// keeps a tooltip without sizes and holds up no other; network and FUSE drives are never asked.
void DriveComboBoxTest::sizesArriveFromTheBackground() {
  const drives::DriveSpace oneGiB{1073741824, 536870912};
  const drives::DriveSpace twoGiB{2147483648, 1073741824};
  FakeAsker asker({{'c', oneGiB}, {'d', twoGiB}, {'e', oneGiB}}, 'e');
  const std::vector<drives::Drive> drives = {
      MakeDrive('c', DriveType::Fixed, "/", "/dev/sda2", "ext4"),
      MakeDrive('d', DriveType::Ram, "/mnt/KE-Ram2", "tmpfs", "tmpfs"),
      MakeDrive('e', DriveType::Fixed, "/mnt/stuck", "/dev/sdb1", "ext4"),
      MakeDrive('f', DriveType::Removable, "/media/stick", "/dev/sdc1", "fuseblk"),
      MakeDrive('x', DriveType::Network, "/mnt/share", "//server/share", "cifs"),
  };
  testing_support::ScopedDriveTable table(drives::DriveTable::FromDrives(drives));
  toolkit::TDriveComboBox combo;
  combo.SetDrive('c');
  // Nothing is asked while the window is being built.
  QCOMPARE(asker.Asked(), std::set<char>());
  QCOMPARE(ItemToolTip(combo, 'c'), Expected(drives[0], {}));

  QTRY_COMPARE_WITH_TIMEOUT(ItemToolTip(combo, 'd'), Expected(drives[1], WithSpace(twoGiB)), 30000);
  QTRY_COMPARE_WITH_TIMEOUT(ItemToolTip(combo, 'c'), Expected(drives[0], WithSpace(oneGiB)), 30000);
  QCOMPARE(ShownText(combo.toolTip()), Expected(drives[0], WithSpace(oneGiB)));
  QTRY_COMPARE_WITH_TIMEOUT(asker.Asked(), (std::set<char>{'c', 'd', 'e'}), 30000);
  QCOMPARE(ItemToolTip(combo, 'e'), Expected(drives[2], {}));
  QCOMPARE(ItemToolTip(combo, 'f'), Expected(drives[3], {}));
  QCOMPARE(ItemToolTip(combo, 'x'), Expected(drives[4], {}));

  // A picker built later on the same table shows what is known at once, without asking again.
  toolkit::TDriveComboBox later;
  QCOMPARE(ItemToolTip(later, 'd'), Expected(drives[1], WithSpace(twoGiB)));
  QTest::qWait(50);
  QCOMPARE(asker.Asked(), (std::set<char>{'c', 'd', 'e'}));
}

// A run writes gigabytes: the sizes are asked again, in the background, each time a list is
// opened, and the tooltips follow. A drive whose last answer has not come is not asked again, so
// asking threads never pile up on it.
void DriveComboBoxTest::openingTheListAsksTheSizesAgain() {
  struct Fake {
    std::mutex mutex;
    std::condition_variable never;
    std::map<char, drives::DriveSpace> answers;
    std::map<char, int> asked;
  };
  static std::vector<std::shared_ptr<Fake>> kept;  // threads may outlive the test
  const auto fake = kept.emplace_back(std::make_shared<Fake>());
  const drives::DriveSpace before{1073741824, 536870912};
  const drives::DriveSpace after{1073741824, 1048576};
  fake->answers['d'] = before;
  // Other tests' pickers may still have asks queued: a drive this fake does not know has no size.
  toolkit::DriveSpaceSurvey::SetAskerForTesting(
      [fake](const drives::Drive& drive) -> std::optional<drives::DriveSpace> {
        std::unique_lock lock(fake->mutex);
        ++fake->asked[drive.letter];
        if (drive.letter == 'e') fake->never.wait(lock, [] { return false; });
        const auto answer = fake->answers.find(drive.letter);
        if (answer == fake->answers.end()) return std::nullopt;
        return answer->second;
      });
  // The real asker back however the test ends.
  const std::unique_ptr<void, void (*)(void*)> realAsker(
      fake.get(), [](void*) { toolkit::DriveSpaceSurvey::SetAskerForTesting({}); });
  const std::vector<drives::Drive> drives = {
      MakeDrive('d', DriveType::Ram, "/dev/shm", "tmpfs", "tmpfs"),
      MakeDrive('e', DriveType::Fixed, "/mnt/stuck", "/dev/sdb1", "ext4"),
  };
  testing_support::ScopedDriveTable table(drives::DriveTable::FromDrives(drives));
  toolkit::TDriveComboBox combo;
  QTRY_COMPARE_WITH_TIMEOUT(ItemToolTip(combo, 'd'), Expected(drives[0], WithSpace(before)), 30000);
  // The stuck drive's first ask, on a thread a loaded machine may start late.
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        std::lock_guard lock(fake->mutex);
        return fake->asked['e'] == 1;
      }(),
      30000);
  {
    std::lock_guard lock(fake->mutex);
    fake->answers['d'] = after;
  }
  combo.showPopup();
  QTRY_COMPARE_WITH_TIMEOUT(ItemToolTip(combo, 'd'), Expected(drives[0], WithSpace(after)), 30000);
  combo.hidePopup();
  combo.showPopup();
  combo.hidePopup();
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        std::lock_guard lock(fake->mutex);
        return fake->asked['d'] == 3;
      }(),
      30000);
  std::lock_guard lock(fake->mutex);
  QCOMPARE(fake->asked['e'], 1);
}

// The free space a tooltip says is the drive's now: resting the pointer on the closed box asks
// the sizes again, and the tooltip follows the answer, also while it shows.
void DriveComboBoxTest::restingOnTheBoxAsksTheSizesAgain() {
  struct Fake {
    std::mutex mutex;
    drives::DriveSpace answer;
    int asked = 0;
  };
  static std::vector<std::shared_ptr<Fake>> kept;  // threads may outlive the test
  const auto fake = kept.emplace_back(std::make_shared<Fake>());
  const drives::DriveSpace before{4294967296, 786432000};
  const drives::DriveSpace after{4294967296, 3006477107};
  fake->answer = before;
  toolkit::DriveSpaceSurvey::SetAskerForTesting(
      [fake](const drives::Drive& drive) -> std::optional<drives::DriveSpace> {
        std::lock_guard lock(fake->mutex);
        if (drive.letter != 'd') return std::nullopt;
        ++fake->asked;
        return fake->answer;
      });
  const std::unique_ptr<void, void (*)(void*)> realAsker(
      fake.get(), [](void*) { toolkit::DriveSpaceSurvey::SetAskerForTesting({}); });
  const std::vector<drives::Drive> drives = {
      MakeDrive('d', DriveType::Fixed, "/mnt/data", "/dev/sdb1", "ext4")};
  testing_support::ScopedDriveTable table(drives::DriveTable::FromDrives(drives));
  toolkit::TDriveComboBox combo;
  combo.SetDrive('d');
  combo.show();
  QVERIFY(QTest::qWaitForWindowExposed(&combo));
  QTRY_COMPARE_WITH_TIMEOUT(ShownText(combo.toolTip()), Expected(drives[0], WithSpace(before)),
                            30000);
  {
    // A run's work files freed since.
    std::lock_guard lock(fake->mutex);
    fake->answer = after;
  }
  const QPoint middle = combo.rect().center();
  QHelpEvent hover(QEvent::ToolTip, middle, combo.mapToGlobal(middle));
  QCoreApplication::sendEvent(&combo, &hover);
  QTRY_COMPARE_WITH_TIMEOUT(ShownText(combo.toolTip()), Expected(drives[0], WithSpace(after)),
                            30000);
  std::lock_guard lock(fake->mutex);
  QCOMPARE(fake->asked, 2);
}

void DriveComboBoxTest::cacheDropFallbackNote() {
  const std::vector<drives::Drive> drives = {
      MakeDrive('c', DriveType::Fixed, "/", "/dev/sda2", "ext4"),
      MakeDrive('d', DriveType::Ram, "/dev/shm", "tmpfs", "tmpfs"),
  };
  testing_support::ScopedDriveTable table(drives::DriveTable::FromDrives(drives));
  toolkit::TDriveComboBox combo;
  combo.SetDrive('d');
  wording::DriveFacts fellBack;
  fellBack.cacheDropFallback = true;

  combo.NoteCacheDropFallback('D');
  QCOMPARE(ItemToolTip(combo, 'd'), Expected(drives[1], fellBack));
  QVERIFY(ItemToolTip(combo, 'd').contains(QStringLiteral("O_DSYNC")));
  QCOMPARE(ShownText(combo.toolTip()), Expected(drives[1], fellBack));
  QCOMPARE(ItemToolTip(combo, 'c'), Expected(drives[0], {}));

  // Told twice, said once; a letter that is not listed changes nothing.
  combo.NoteCacheDropFallback('d');
  combo.NoteCacheDropFallback('q');
  combo.NoteCacheDropFallback('\0');
  QCOMPARE(ItemToolTip(combo, 'd'), Expected(drives[1], fellBack));
  QCOMPARE(ItemToolTip(combo, 'c'), Expected(drives[0], {}));
}

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
 public:
  explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// A new tooltip (the sizes' answer, the fallback's note) is nothing the closed box draws: the box
// is not drawn again (at start, every picker would draw a second time when the sizes come), nor
// told to a screen reader as a new value.
void DriveComboBoxTest::newToolTipDrawsNothing() {
  const std::vector<drives::Drive> drives = {
      MakeDrive('c', DriveType::Fixed, "/", "/dev/sda2", "ext4"),
      MakeDrive('d', DriveType::Ram, "/dev/shm", "tmpfs", "tmpfs"),
  };
  testing_support::ScopedDriveTable table(drives::DriveTable::FromDrives(drives));
  toolkit::TDriveComboBox combo;
  combo.SetDrive('d');
  combo.show();
  QVERIFY(QTest::qWaitForWindowExposed(&combo));
  QTest::qWait(50);
  const QString toolTip = combo.toolTip();
  PaintCounter paints(combo);
  combo.NoteCacheDropFallback('d');
  combo.NoteCacheDropFallback('c');
  QTest::qWait(100);
  QVERIFY(combo.toolTip() != toolTip);
  QCOMPARE(paints.count, 0);
  // Drawn again where it should be.
  combo.update();
  QTRY_COMPARE(paints.count, 1);
}

// The closed box keeps its size; the open list is as wide as its widest item, icon included,
// so no mount point is cut short.
void DriveComboBoxTest::openListShowsWholeItems_data() {
  QTest::addColumn<QString>("style");
  // Styles differ: some open a menu over the box, others a list below it as wide as the box.
  QTest::newRow("Fusion") << "Fusion";
  QTest::newRow("Windows") << "Windows";
}

void DriveComboBoxTest::openListShowsWholeItems() {
  QFETCH(QString, style);
  const std::unique_ptr<QStyle> shownStyle(QStyleFactory::create(style));
  QVERIFY(shownStyle != nullptr);
  const std::vector<drives::Drive> drives = {
      MakeDrive('c', DriveType::Fixed, "/", "/dev/sda2", "ext4"),
      MakeDrive('d', DriveType::Ram, "/tmp/korvalo/KE-Ram2-with-a-rather-long-name", "tmpfs",
                "tmpfs"),
      MakeDrive('e', DriveType::Fixed, "/srv/Mount-Point-Longer-Than-The-Box", "/dev/sdb1", "xfs"),
  };
  testing_support::ScopedDriveTable table(drives::DriveTable::FromDrives(drives));
  QWidget window;
  window.setFont(toolkit::WindowFont());
  window.resize(601, 388);
  auto* combo = new toolkit::TDriveComboBox(&window);
  combo->setStyle(shownStyle.get());
  combo->setGeometry(43, 20, 145, 18);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));

  combo->showPopup();
  QAbstractItemView* list = combo->view();
  QTRY_VERIFY(list->isVisible());
  // Each item as the list paints it at the list's width, against the same item painted with
  // room to spare: a cut or shortened text differs.
  const auto paint = [list, combo](int row, int width) {
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.font = list->font();
    option.decorationSize = combo->iconSize();
    option.features |= QStyleOptionViewItem::HasDecoration;
    option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    option.rect = QRect(0, 0, width, list->visualRect(combo->model()->index(row, 0)).height());
    QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    list->itemDelegate()->paint(&painter, option, combo->model()->index(row, 0));
    return image;
  };
  const int shownWidth = list->viewport()->width();
  QVERIFY(shownWidth > 145);
  for (int row = 0; row < combo->count(); ++row) {
    const QImage shown = paint(row, shownWidth);
    const QImage roomy = paint(row, shownWidth + 400).copy(0, 0, shownWidth, shown.height());
    // The right edge may carry the item's frame; the text lies left of it.
    const int compared = shownWidth - 8;
    QVERIFY2(
        shown.copy(0, 0, compared, shown.height()) == roomy.copy(0, 0, compared, shown.height()),
        qPrintable(combo->itemText(row)));
  }
  combo->hidePopup();
  QCOMPARE(combo->geometry(), QRect(43, 20, 145, 18));
}

// The texts a style is given to paint as a closed list's label, with the room the style gives
// them: the edit field less the icon's column.
class LabelRecorder final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        box != nullptr && element == CE_ComboBoxLabel) {
      int room = subControlRect(CC_ComboBox, box, SC_ComboBoxEditField, widget).width() - 2;
      if (!box->currentIcon.isNull()) room -= box->iconSize.width() + 4;
      labels.push_back({box->currentText, room});
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
  mutable std::vector<std::pair<QString, int>> labels;
};

void DriveComboBoxTest::closedBoxCutsLongTextInTheMiddle_data() {
  QTest::addColumn<QString>("style");
  QTest::addColumn<char>("drive");
  QTest::addColumn<bool>("cut");
  QTest::newRow("Fusion, long") << "Fusion" << 'e' << true;
  QTest::newRow("Windows, long") << "Windows" << 'e' << true;
  QTest::newRow("Fusion, short") << "Fusion" << 'c' << false;
}

// A mount point too long for the closed box is cut in the middle, so the letter and the end of
// the path show; the item, the open list and the tooltip keep the whole text.
void DriveComboBoxTest::closedBoxCutsLongTextInTheMiddle() {
  QFETCH(QString, style);
  QFETCH(char, drive);
  QFETCH(bool, cut);
  const std::vector<drives::Drive> drives = {
      MakeDrive('c', DriveType::Fixed, "/", "/dev/sda2", "ext4"),
      MakeDrive('e', DriveType::Fixed, "/srv/Mount-Point-Longer-Than-The-Box/last", "/dev/sdb1",
                "xfs"),
  };
  testing_support::ScopedDriveTable table(drives::DriveTable::FromDrives(drives));
  QWidget window;
  window.setFont(toolkit::WindowFont());
  auto* combo = new toolkit::TDriveComboBox(&window);
  LabelRecorder recorder(QStyleFactory::create(style));
  combo->setStyle(&recorder);
  combo->setGeometry(43, 20, 145, 18);
  combo->SetDrive(drive);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  recorder.labels.clear();
  combo->repaint();
  QCOMPARE(recorder.labels.size(), std::size_t{1});
  const auto& [shown, room] = recorder.labels.front();

  const QString whole = combo->itemText(combo->currentIndex());
  QVERIFY(combo->fontMetrics().horizontalAdvance(shown) <= room);
  if (!cut) {
    QCOMPARE(shown, whole);
    return;
  }
  QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
  QVERIFY2(shown.startsWith(QStringLiteral("e: [/srv")), qPrintable(shown));
  QVERIFY2(shown.endsWith(QStringLiteral("/last]")), qPrintable(shown));
  QCOMPARE(whole, QStringLiteral("e: [/srv/Mount-Point-Longer-Than-The-Box/last]"));
  QVERIFY(ShownText(combo->toolTip()).contains(QStringLiteral("/srv/Mount-Point-Longer-Than-The-Box/last")));
}

void DriveComboBoxTest::iconsDrawnForLargeSizes_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("drawing");
  QTest::newRow("removable") << int(DriveType::Removable) << ":/drives/drive-removable.svg";
  QTest::newRow("fixed") << int(DriveType::Fixed) << ":/drives/drive-fixed.svg";
  QTest::newRow("network") << int(DriveType::Network) << ":/drives/drive-network.svg";
  QTest::newRow("CD-ROM") << int(DriveType::CdRom) << ":/drives/drive-cdrom.svg";
  QTest::newRow("RAM") << int(DriveType::Ram) << ":/drives/drive-ram.svg";
}

// Drawn, not scaled up: a 2x screen gets a picture made for its size.
void DriveComboBoxTest::iconsDrawnForLargeSizes() {
  QFETCH(int, type);
  QFETCH(QString, drawing);
  QVERIFY2(QImageReader::supportedImageFormats().contains("svg"),
           "the toolkit's SVG support (Debian: libqt6svg6) is not installed");

  const QIcon icon = toolkit::DriveIcon(DriveType(type));
  QCOMPARE(icon.actualSize(QSize(256, 256)), QSize(256, 256));
  const QPixmap doubled = icon.pixmap(QSize(16, 16), 2.0);
  QCOMPARE(doubled.size(), QSize(32, 32));
  QCOMPARE(doubled.devicePixelRatio(), 2.0);

  // Our own drawing, at every size asked.
  const QIcon ours(drawing);
  for (const int size : {16, 32, 64, 128}) {
    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    QCOMPARE(image.size(), QSize(size, size));
    QCOMPARE(image, ours.pixmap(QSize(size, size)).toImage());
  }
}

void DriveComboBoxTest::ramDriveHasItsOwnIcon() {
  const auto image = [](DriveType type) {
    return toolkit::DriveIcon(type).pixmap(QSize(32, 32)).toImage();
  };
  const std::vector<DriveType> types = {DriveType::Removable, DriveType::Fixed, DriveType::Network,
                                        DriveType::CdRom, DriveType::Ram};
  for (std::size_t i = 0; i < types.size(); ++i) {
    QVERIFY(!image(types[i]).isNull());
    for (std::size_t j = i + 1; j < types.size(); ++j) {
      QVERIFY2(image(types[i]) != image(types[j]),
               qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
    }
  }
}

KORVALO_APPLICATION_TEST_MAIN(DriveComboBoxTest)
#include "drive_combo_box_test.moc"
