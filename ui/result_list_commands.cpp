// The result list's copy commands: Ctrl+A chooses every line, Ctrl+C copies the chosen lines, and
// the context menu copies the chosen or all lines as shown, or the chosen reports' records as a
// Markdown table, CSV or JSON Lines. Texts come from what the list shows (listed_), never from
// the widget, and go to the clipboard as UTF-8.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <algorithm>

#include "history/exports.h"
#include "toolkit/application.h"
#include "toolkit/utf8_text.h"
#include "ui/mainform.h"
#include "wording/history_texts.h"

using toolkit::Utf8;

void TfrmMain::InstallResultListCommands() {
  // Lines are chosen as in any list: one, a range with Shift, more with Ctrl, all with Ctrl+A.
  ResultBox->setSelectionMode(QAbstractItemView::ExtendedSelection);

  auto* copy = new QAction(ResultBox);
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetShortcut);
  ResultBox->addAction(copy);
  connect(copy, &QAction::triggered, this,
          toolkit::Guarded([this] { CopyToClipboard(CopyForm::ChosenLines); }));

  ResultBox->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ResultBox, &QWidget::customContextMenuRequested, this,
          toolkit::Guarded([this] {
            QMenu menu(this);
            menu.setObjectName(QStringLiteral("ResultMenu"));
            const bool chosen = !ResultBox->selectedItems().isEmpty();
            const bool reports = !ChosenRecords().empty();
            const struct {
              std::string text;
              CopyForm form;
              bool enabled;
            } items[] = {
                {wording::CopyChosenLinesText(), CopyForm::ChosenLines, chosen},
                {wording::CopyAllLinesText(), CopyForm::AllLines, !listed_.empty()},
                {wording::CopyAsMarkdownText(), CopyForm::Markdown, reports},
                {wording::CopyAsCsvText(), CopyForm::Csv, reports},
                {wording::CopyAsJsonText(), CopyForm::Json, reports},
            };
            for (const auto& item : items) {
              QAction* action = menu.addAction(Utf8(item.text));
              action->setEnabled(item.enabled);
              const CopyForm form = item.form;
              connect(action, &QAction::triggered, this, [this, form] { CopyToClipboard(form); });
              if (item.form == CopyForm::AllLines) menu.addSeparator();
            }
            menu.exec(QCursor::pos());
          }));
}

std::vector<std::uint64_t> TfrmMain::ChosenRecords() const {
  std::vector<std::uint64_t> records;
  for (std::size_t i = 0; i < listed_.size(); ++i) {
    const QListWidgetItem* item = ResultBox->item(static_cast<int>(i));
    if (item == nullptr || !item->isSelected() || listed_[i].record == 0) continue;
    if (std::find(records.begin(), records.end(), listed_[i].record) == records.end()) {
      records.push_back(listed_[i].record);
    }
  }
  return records;
}

QString TfrmMain::CopyText(CopyForm form) const {
  if (form == CopyForm::ChosenLines || form == CopyForm::AllLines) {
    std::string text;
    for (std::size_t i = 0; i < listed_.size(); ++i) {
      const QListWidgetItem* item = ResultBox->item(static_cast<int>(i));
      if (form == CopyForm::ChosenLines && (item == nullptr || !item->isSelected())) continue;
      text += listed_[i].text;
      text += '\n';
    }
    return Utf8(text);
  }
  const std::vector<std::uint64_t> ids = ChosenRecords();
  std::vector<history::HistoryRecord> records;
  if (recordSource_) {
    records = recordSource_(ids);
  } else {
    for (const std::uint64_t id : ids) {
      if (const run::RunRecord* run = run_.Record(id)) {
        records.push_back(history::MakeHistoryRecord(*run, {}, {}, std::nullopt, std::nullopt));
      }
    }
  }
  std::vector<const history::HistoryRecord*> pointers;
  for (const history::HistoryRecord& record : records) pointers.push_back(&record);
  // Copies leave out the host name and the serial number, as exports do unless asked.
  const history::LineOptions options{false, false};
  switch (form) {
    case CopyForm::Markdown:
      return Utf8(history::MarkdownExport(pointers));
    case CopyForm::Csv: {
      // A byte-order mark belongs to a file, not to text pasted somewhere.
      const std::string csv = history::CsvExport(pointers, options);
      return Utf8(csv.substr(3));
    }
    default:
      return Utf8(history::JsonLinesExport(pointers, options));
  }
}

void TfrmMain::CopyToClipboard(CopyForm form) const {
  const QString text = CopyText(form);
  if (text.isEmpty()) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}
