#include "player/app/orvane_app.h"

#include <cstdio>

#include "infra/src/infra.h"
#include "platform/sembra/sembra.h"
#include "player/app/shell_dialog.h"
#include "player/language/init_language.h"
#include "player/players/player_manager.h"
#include "player/shell/ui_seams.h"
#include "skin/skin_seams.h"

COrvaneApp::COrvaneApp() = default;

COrvaneApp::~COrvaneApp() { Shutdown(); }

void COrvaneApp::SetMainDialogFactory(MainDialogFactory factory) { m_factory = std::move(factory); }

bool COrvaneApp::InitInstance() {
  m_started = true;
  m_shutDown = false;
  CInfra::instance()->start();

  CInitLanguage* language = CInitLanguage::Instance();
  language->SetBaseDir(ProgramDir());
  language->Load(0);
  // The skin toolkit shows its texts in the program's language.
  skin::SetTranslator(TranslateKey);

  std::unique_ptr<QDialog> dialog = m_factory ? m_factory() : nullptr;
  if (dialog) {
    m_mainResult = RunModal(dialog.get());
    dialog.reset();
  }
  return false;
}

void COrvaneApp::Shutdown() {
  if (!m_started || m_shutDown) return;
  m_shutDown = true;
  // 1. The players: their threads end before anything they use goes.
  CPlayerManager::DeleteInstance();
  // 2. The timers: the timer thread is stopped and joined, so no timer
  //    starts another job; the Infra managers go with it.
  CInfra::instance()->stop();
  // 3. Jobs that a timer started before that still run (they may translate
  //    or take the recorder-file lock): wait for every one.
  infra_wait_pooled_jobs();
  CInfra::destroyInstance();
  // 4. Nothing translates any more.
  skin::SetTranslator(nullptr);
  CInitLanguage::ReleaseInstance();
  // 5. The decoding library, before the QApplication ends.
  sembra_shutdown();
}
