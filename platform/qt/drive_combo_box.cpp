/*
 * Builds the combo box's list once from the drive table, with an icon and text per drive, and each
 * item carrying its drive letter as data. Drive() and SetDrive() read and select by that data, and
 * the constructor starts on the current directory's drive.
 */
#include "platform/qt/drive_combo_box.h"

#include <QStyle>
#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/drive_table.h"

namespace platform {
namespace {

// For a fixed drive rooted at "/", this gives "c: [/]". For a network drive with source
// "Server:/Share", it gives "x: server:/share".
QString ItemText(const Drive& drive) {
  const QString letter = QString(QChar(drive.letter)) + QLatin1Char(':');
  const QString label =
      QStringLiteral(" [") + QString::fromStdString(drive.root).toLower() + QLatin1Char(']');
  switch (drive.type) {
    case DriveType::Removable:
      return letter;
    case DriveType::Network:
      if (drive.source.empty()) return letter + label;
      return letter + QLatin1Char(' ') + QString::fromStdString(drive.source).toLower();
    case DriveType::Fixed:
    case DriveType::CdRom:
    case DriveType::Ram:
      break;
  }
  return letter + label;
}

// Fixed and RAM drives fall through to the hard-disk icon.
QStyle::StandardPixmap IconOf(DriveType type) {
  switch (type) {
    case DriveType::Removable:
      return QStyle::SP_DriveFDIcon;
    case DriveType::Network:
      return QStyle::SP_DriveNetIcon;
    case DriveType::CdRom:
      return QStyle::SP_DriveCDIcon;
    case DriveType::Fixed:
    case DriveType::Ram:
      break;
  }
  return QStyle::SP_DriveHDIcon;
}

// No drive when the current directory cannot be read. Otherwise the table decides which drive
// holds it.
std::optional<char> DriveOfCurrentDirectory(const DriveTable& table) {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return table.DriveOfPath(current.string());
}

}  // namespace

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  const std::shared_ptr<const DriveTable> table = CurrentDriveTable();
  for (const platform::Drive& drive : table->drives()) {
    addItem(style()->standardIcon(IconOf(drive.type)), ItemText(drive), QChar(drive.letter));
  }
  // Adding the first item selects it; the start is the current directory's drive or none.
  const std::optional<char> current = DriveOfCurrentDirectory(*table);
  // '\0' sets index -1, clearing the first item that addItem selected.
  SetDrive(current ? *current : '\0');
}

char TDriveComboBox::Drive() const {
  const QVariant letter = currentData();
  // No selection gives invalid data, which yields '\0'.
  return letter.isValid() ? static_cast<char>(letter.toChar().unicode()) : '\0';
}

void TDriveComboBox::SetDrive(char letter) {
  const auto lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  // The letter is lower-cased before the lookup, and an unlisted letter makes findData return -1,
  // leaving nothing selected.
  setCurrentIndex(lower == '\0' ? -1 : findData(QChar(lower)));
}

}  // namespace platform
