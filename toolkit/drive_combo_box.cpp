#include "toolkit/drive_combo_box.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

#include "toolkit/application.h"
#include "toolkit/drive_icons.h"
#include "toolkit/drive_space_survey.h"
#include "toolkit/literal_text.h"
#include "toolkit/utf8_text.h"
#include "drives/zfs_module.h"

namespace toolkit {
namespace {

std::optional<char> DriveOfCurrentDirectory(const drives::DriveTable& table) {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return table.DriveOfPath(current.string());
}

char Lower(char letter) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
}

}  // namespace

TDriveComboBox::TDriveComboBox(QWidget* parent) : ElidedComboBox(parent), table_(drives::CurrentDriveTable()) {
  setEditable(false);

  const Application* application = Application::Instance();
  const char separator = application != nullptr ? application->DecimalSeparator() : '.';
  const bool anyZfs =
      std::any_of(table_->drives().begin(), table_->drives().end(),
                  [](const drives::Drive& drive) { return drive.fsType == "zfs"; });
  // A plain read of one sysfs attribute, and only where a ZFS drive is listed.
  const std::optional<std::string> zfsVersion =
      anyZfs ? drives::ZfsModuleVersion("/sys") : std::optional<std::string>();

  for (const drives::Drive& drive : table_->drives()) {
    wording::DriveFacts& facts = facts_[drive.letter];
    facts.decimalSeparator = separator;
    if (drive.fsType == "zfs") facts.zfsVersion = zfsVersion;
    addItem(DriveIcon(drive.type), Utf8(wording::DriveItemText(drive)), QChar(drive.letter));
    UpdateToolTip(drive.letter);
  }
  connect(this, &QComboBox::currentIndexChanged, this, &TDriveComboBox::ShowCurrentToolTip);
  // Adding the first item selects it; the start is the current directory's drive or none.
  const std::optional<char> current = DriveOfCurrentDirectory(*table_);
  SetDrive(current ? *current : '\0');
  ShowCurrentToolTip();

  // The sizes are asked once the window is built and the event loop runs; what an earlier picker
  // of the same table already learnt is shown at once.
  if (DriveSpaceSurvey* survey = DriveSpaceSurvey::Instance()) {
    connect(survey, &DriveSpaceSurvey::SpaceKnown, this, &TDriveComboBox::TakeSpace);
    for (const drives::Drive& drive : table_->drives()) TakeSpace(table_.get(), drive.letter);
    QTimer::singleShot(0, this, [this] {
      if (DriveSpaceSurvey* survey = DriveSpaceSurvey::Instance()) survey->Survey(table_);
    });
  }
}

char TDriveComboBox::Drive() const {
  const QVariant letter = currentData();
  return letter.isValid() ? static_cast<char>(letter.toChar().unicode()) : '\0';
}

void TDriveComboBox::SetDrive(char letter) {
  const char lower = Lower(letter);
  setCurrentIndex(lower == '\0' ? -1 : findData(QChar(lower)));
}

void TDriveComboBox::NoteCacheDropFallback(char letter) {
  const auto it = facts_.find(Lower(letter));
  if (it == facts_.end() || it->second.cacheDropFallback) return;
  it->second.cacheDropFallback = true;
  UpdateToolTip(it->first);
}

int TDriveComboBox::WidestItem() const {
  // What the list's item painter asks for an item whose text has its full width: menu-like lists
  // add their margins and icon column to the width given, plain lists measure text and icon.
  const QAbstractItemView* list = view();
  const QFontMetrics metrics(list->font());
  QStyleOptionViewItem option;
  option.initFrom(list);
  option.font = list->font();
  option.decorationSize = iconSize();
  option.features |= QStyleOptionViewItem::HasDecoration;
  int widest = 0;
  for (int i = 0; i < count(); ++i) {
    const int textWidth = std::max(metrics.horizontalAdvance(itemText(i)),
                                   fontMetrics().horizontalAdvance(itemText(i)));
    option.rect = QRect(0, 0, textWidth, metrics.height());
    widest = std::max(widest, list->itemDelegate()->sizeHint(option, model()->index(i, 0)).width());
  }
  return widest;
}

void TDriveComboBox::showPopup() {
  // The sizes may have changed since they were last asked (a run wrote gigabytes): asked again in
  // the background, and the tooltips follow when the answers come.
  if (DriveSpaceSurvey* survey = DriveSpaceSurvey::Instance()) survey->AskAgain(table_);
  // As wide as the widest item, however narrow the closed box is.
  QAbstractItemView* list = view();
  const int widest = WidestItem();
  int width = widest + 2 * list->frameWidth();
  if (count() > maxVisibleItems()) width += list->verticalScrollBar()->sizeHint().width();
  list->setMinimumWidth(width);
  QComboBox::showPopup();

  // Styles that open the list as a menu over the box size it by their own measure, which can
  // fall short of what their item painter needs: widen it, kept on the screen.
  QWidget* popup = list->window();
  const int missing = widest - list->viewport()->width();
  if (popup == window() || missing <= 0) return;
  QRect area = popup->geometry();
  area.setWidth(area.width() + missing);
  if (const QScreen* screen = popup->screen()) {
    const QRect available = screen->availableGeometry();
    if (area.right() > available.right()) area.moveRight(available.right());
    if (area.left() < available.left()) area.moveLeft(available.left());
  }
  popup->setGeometry(area);
}

void TDriveComboBox::UpdateToolTip(char letter) {
  const drives::Drive* drive = table_->Find(letter);
  const int index = findData(QChar(letter));
  if (drive == nullptr || index < 0) return;
  {
    // A tooltip is nothing the list draws, and the open list reads it when it shows it. Told, the
    // closed box would redraw and tell a screen reader that its value changed, which it has not
    // (a survey's answer changes every drive's tooltip, at start and after each run).
    const QSignalBlocker quiet(model());
    setItemData(index, LiteralText(Utf8(wording::DriveToolTip(*drive, facts_[letter]))),
                Qt::ToolTipRole);
  }
  if (index == currentIndex()) ShowCurrentToolTip();
}

void TDriveComboBox::ShowCurrentToolTip() {
  const QString tip =
      currentIndex() < 0 ? QString() : itemData(currentIndex(), Qt::ToolTipRole).toString();
  if (tip == toolTip()) return;
  setToolTip(tip);
  // The answer to a hover's ask comes while its tip shows: the tip shows the new figure.
  if (QToolTip::isVisible() && underMouse()) QToolTip::showText(QCursor::pos(), tip, this);
}

bool TDriveComboBox::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    if (DriveSpaceSurvey* survey = DriveSpaceSurvey::Instance()) survey->AskAgain(table_);
  }
  return ElidedComboBox::event(event);
}

void TDriveComboBox::TakeSpace(const drives::DriveTable* table, char letter) {
  if (table != table_.get()) return;
  const DriveSpaceSurvey* survey = DriveSpaceSurvey::Instance();
  const auto it = facts_.find(letter);
  if (survey == nullptr || it == facts_.end()) return;
  const std::optional<drives::DriveSpace> space = survey->Known(table, letter);
  if (!space || it->second.space == space) return;
  it->second.space = space;
  UpdateToolTip(letter);
}

}  // namespace toolkit
