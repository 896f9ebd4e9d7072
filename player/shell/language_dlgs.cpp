/*
 * Builds the language-choice and restart-question dialogs in code and tags the dialog and its
 * controls with their numbers through SetControlId. Each constructor calls OnInitDialog last,
 * after the widgets exist, so it can translate their texts. The language box is filled from
 * g_langCaptionKeys in list order. Position i therefore matches g_langNames[i], both when the
 * stored choice is selected and when OK writes it back to themes/Solution. RunLanguageChange shows
 * the two dialogs modally in turn, and asks the restart question only after the language dialog
 * ends with OK.
 */
#include "player/shell/language_dlgs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/profile/profile.h"
#include "player/language/init_language.h"
#include "player/shell/ui_seams.h"

namespace {

// The position selected when the stored name matches no entry, for example an empty or unknown
// Solution; the tests show it is the English entry.
constexpr int kEnglishPosition = 2;
constexpr size_t kSolutionSize = 128;

// The button text is the key itself until OnInitDialog replaces it with the translation.
QPushButton* makeButton(QWidget* parent, int id, const char* key) {
  auto* button = new QPushButton(QString::fromUtf8(key), parent);
  SetControlId(button, id);
  return button;
}

// The stretch comes first so that OK and Cancel sit at the right edge.
QHBoxLayout* buttonRow(QPushButton* ok, QPushButton* cancel) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

}  // namespace

CSelectLanguage::CSelectLanguage(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD_SELECT_LANGUAGE);
  m_label = new QLabel(QStringLiteral("SelectLanguage"), this);
  SetControlId(m_label, IDC_STATIC_SELECT_LANGUAGE);
  m_comboLanguage = new QComboBox(this);
  m_comboLanguage->setEditable(false);  // a typed name could match no entry
  SetControlId(m_comboLanguage, IDC_COMBO_LANGUAGE);
  m_ok = makeButton(this, IDOK_BUTTON, "OK");
  m_cancel = makeButton(this, IDCANCEL_BUTTON, "Cancel");
  m_ok->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_label);
  layout->addWidget(m_comboLanguage);
  layout->addLayout(buttonRow(m_ok, m_cancel));
  setMinimumWidth(270);

  connect(m_ok, &QPushButton::clicked, this, &CSelectLanguage::OnOK);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  OnInitDialog();
}

bool CSelectLanguage::OnInitDialog() {
  const std::string stored = profile::GetProfileString("themes", "Solution", "", kSolutionSize, ConfigPath());
  m_comboLanguage->clear();
  for (const char* key : g_langCaptionKeys) m_comboLanguage->addItem(TrKey(key));
  m_comboLanguage->setCurrentIndex(kEnglishPosition);
  // The entry of the language this run uses: the start-up takes a list name
  // in any letter case, and nothing else.
  const std::string listed = language_name_from_list(stored);
  // Matching is exact against g_langNames after language_name_from_list. Per the tests,
  // "tradchinese" selects position 1, while "TradChinese/" or "Klingon" keep the default.
  for (int i = 0; i < kLanguageCount; ++i) {
    if (listed == g_langNames[i]) {
      m_comboLanguage->setCurrentIndex(i);
      break;
    }
  }
  const QString title = TrKey("SelectLanguage");
  setWindowTitle(title);
  m_label->setText(title);
  m_cancel->setText(TrKey("Cancel"));
  m_ok->setText(TrKey("OK"));
  return true;
}

void CSelectLanguage::OnOK() {
  const int position = m_comboLanguage->currentIndex();
  // currentIndex is -1 for an empty box; the upper bound keeps the g_langNames index in range.
  if (position < 0 || position >= kLanguageCount) return;  // nothing chosen
  if (!profile::WriteProfileString("themes", "Solution", g_langNames[position], ConfigPath())) {
    ShowMessage(this, TrKey("SaveSettingFailed"));
    return;
  }
  accept();
}

CRestartDlg::CRestartDlg(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD_RESTART);
  m_label = new QLabel(QStringLiteral("RestartNow?"), this);
  m_label->setWordWrap(true);
  SetControlId(m_label, IDC_STATIC_RESTART);
  m_ok = makeButton(this, IDOK_BUTTON, "OK");
  m_cancel = makeButton(this, IDCANCEL_BUTTON, "Cancel");
  m_ok->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_label);
  layout->addLayout(buttonRow(m_ok, m_cancel));
  setMinimumWidth(300);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  OnInitDialog();
}

bool CRestartDlg::OnInitDialog() {
  setWindowTitle(TrKey("Tips"));
  m_label->setText(TrKey("RestartNow?"));
  m_cancel->setText(TrKey("Cancel"));
  m_ok->setText(TrKey("OK"));
  return true;
}

bool RunLanguageChange(QWidget* parent) {
  CSelectLanguage language(parent);
  if (RunModal(&language) != QDialog::Accepted) return false;
  CRestartDlg restart(parent);
  return RunModal(&restart) == QDialog::Accepted;
}
