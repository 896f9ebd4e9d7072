// player/strip/replayer_host.cpp -- CPlayerPanes.
#include "player/strip/replayer_host.h"

#include "player/language/init_language.h"
#include "player/players/player_manager.h"
#include "player/players/player_shared.h"
#include "player/players/player.h"

#include <QString>

CPlayerPanes::CPlayerPanes(CPlayerManager* players) : CPlayerPanes([players] { return players; }) {}
CPlayerPanes::CPlayerPanes(std::function<CPlayerManager*()> players) : m_players(std::move(players)) {
  m_seekPoll.setInterval(kSeekPollMs);
  QObject::connect(&m_seekPoll, &QTimer::timeout, [this] { ServeWaitingSeek(); });
}
CPlayerPanes::~CPlayerPanes() = default;

bool CPlayerPanes::IsActive(int i) const {
  const int state = players()->GetState(i);
  return state == CPlayer::kPlaying || state == CPlayer::kPaused || state == CPlayer::kSingleFrame;
}

template <typename Pick, typename Fn>
bool CPlayerPanes::ForEachWhere(Pick pick, Fn fn) {
  bool all = true;
  for (int i = 0; i < kPaneCount; ++i) {
    if (pick(i) && !fn(i)) all = false;
  }
  return all;
}

template <typename Fn>
bool CPlayerPanes::ForEachActive(Fn fn) {
  return ForEachWhere([this](int i) { return IsActive(i); }, fn);
}

template <typename Fn>
bool CPlayerPanes::ForEachInPlay(Fn fn) {
  return ForEachWhere([this](int i) { return players()->IsInPlay(i); }, fn);
}

int CPlayerPanes::GetSelectedWindow() {
  const int sel = m_selected ? m_selected() : 0;
  return (sel >= 0 && sel < kPaneCount) ? sel : 0;
}

int CPlayerPanes::GetSelectedState() { return players()->GetState(GetSelectedWindow()); }

bool CPlayerPanes::GetSelectedSpeed(PlayerSpeed* speed) {
  *speed = players()->GetSpeed(GetSelectedWindow());
  return true;
}

bool CPlayerPanes::SetFastAll(int step) {
  return ForEachInPlay([&](int i) { return players()->SetFast(i, step) != 0; });
}

bool CPlayerPanes::SetSlowAll(int step) {
  return ForEachInPlay([&](int i) { return players()->SetSlow(i, step) != 0; });
}

bool CPlayerPanes::PauseAll() {
  bool paused = false;
  for (int i = 0; i < kPaneCount; ++i) {
    const int state = players()->GetState(i);
    // A pane that steps frames holds its picture as a paused one does:
    // Pause pauses it, and the next Pause (or Play) lets it play on.
    if (state == CPlayer::kPlaying || state == CPlayer::kSingleFrame) {
      players()->Pause(i, 1);
      paused = true;
    } else if (state == CPlayer::kPaused) {
      players()->Pause(i, 0);
      paused = false;
    }
  }
  return paused;
}

int CPlayerPanes::ResumeAll() {
  ForEachActive([&](int i) { return players()->Play(i) != 0; });
  return 1;
}

int CPlayerPanes::ReverseOnAll() {
  ForEachInPlay([&](int i) { return players()->ReverseOn(i) != 0; });
  return 1;
}

int CPlayerPanes::ReverseOffAll() {
  ForEachInPlay([&](int i) { return players()->ReverseOff(i) != 0; });
  return 1;
}

int CPlayerPanes::NextFrameAll() {
  ForEachActive([&](int i) { return players()->NextFrame(i) != 0; });
  return 1;
}

int CPlayerPanes::PrevFrameAll() {
  ForEachActive([&](int i) { return players()->PrevFrame(i) != 0; });
  return 1;
}

void CPlayerPanes::SeekAll(float fraction) {
  player_trace("SeekAll: %d\n", int(fraction * 1000.0f + 0.5f));
  // The first pane sought seeks by its share and gives the others their
  // time of day: a pane whose index is still being built cannot seek yet,
  // so the whole seek waits for it (a later click replaces it) rather than
  // sending the others ahead by their own shares.
  WaitingSeek seek;
  seek.fraction = fraction;
  for (int i = 0; i < kPaneCount; ++i) seek.openIds[size_t(i)] = OpenId(i);
  m_waitingSeek = seek;
  ServeWaitingSeek();
}

uint64_t CPlayerPanes::OpenId(int i) const {
  const CPlayer* p = players()->GetPlayer(i);
  return p != nullptr ? p->GetOpenId() : 0;
}

bool CPlayerPanes::WaitingSeekTakes(int i) const {
  // A pane stopped or closed since the click, or opened anew, is left out.
  return players()->ShowsRecording(i) && OpenId(i) == m_waitingSeek->openIds[size_t(i)];
}

bool CPlayerPanes::ServeWaitingSeek() {
  if (!m_waitingSeek) return false;
  bool any = false, building = false;
  for (int i = 0; i < kPaneCount; ++i) {
    if (!WaitingSeekTakes(i)) continue;
    any = true;
    building = building || players()->IsIndexBuilding(i);
  }
  if (any && building) {
    if (!m_seekPoll.isActive()) player_trace("SeekAll waits for an index\n");
    SetSeekWaiting(true);
    return false;
  }
  const float fraction = m_waitingSeek->fraction;
  // A pane whose index never became ready (a recording without a key frame)
  // refuses its seek below; the others seek all the same.
  if (any) SeekNow(fraction);
  if (m_seekPoll.isActive()) player_trace("SeekAll %s after the wait\n", any ? "done" : "dropped");
  m_waitingSeek.reset();
  SetSeekWaiting(false);
  return any;
}

void CPlayerPanes::CancelWaitingSeek() {
  m_waitingSeek.reset();
  SetSeekWaiting(false);
}

void CPlayerPanes::SetSeekWaiting(bool waiting) {
  if (waiting && !m_seekPoll.isActive()) m_seekPoll.start();
  if (!waiting) m_seekPoll.stop();
  if (m_strip != nullptr) m_strip->SetSeekWaiting(waiting);
}

void CPlayerPanes::SeekNow(float fraction) {
  // The panes are paused when one is paused (or in single frames) and none
  // plays: a pane whose recording has ended then comes back paused.
  bool playing = false, paused = false;
  for (int i = 0; i < kPaneCount; ++i) {
    const int state = players()->GetState(i);
    playing = playing || state == CPlayer::kPlaying;
    paused = paused || state == CPlayer::kPaused || state == CPlayer::kSingleFrame;
  }
  g_playerFeedGateOpen.store(false);
  g_playerSeekRefTime.store(0);
  g_playerLastSoughtPane.store(-1);  // the first pane sought seeks by its share
  for (int i = 0; i < kPaneCount; ++i) {
    // A pane whose recording has ended plays again from the place sought.
    if (!WaitingSeekTakes(i)) continue;
    // Only a seek that was done counts: the next pane then still seeks by
    // its share when this one could not.
    if (players()->Seek(i, fraction, paused && !playing)) g_playerLastSoughtPane.store(i);
  }
  g_playerFeedGateOpen.store(true);
}

int CPlayerPanes::StopAll() {
  CancelWaitingSeek();  // nothing is left to seek
  if (m_strip != nullptr) m_strip->ShowStopped();
  for (int i = 0; i < kPaneCount; ++i) {
    // A pane whose recording has ended still shows its last picture: it is
    // stopped and cleared as a playing one (and stays idle).
    if (!IsActive(i) && !players()->HasEnded(i)) continue;
    players()->Stop(i);
    if (m_resetPane) m_resetPane(i);
  }
  return 1;
}

bool CPlayerPanes::SelectedHasEnded() { return players()->HasEnded(GetSelectedWindow()); }

int CPlayerPanes::ReplayEnded() {
  // The panes start together, as after a seek of all panes.
  g_playerFeedGateOpen.store(false);
  int n = 0;
  for (int i = 0; i < kPaneCount; ++i)
    if (players()->Replay(i)) ++n;
  g_playerFeedGateOpen.store(true);
  return n;
}

int CPlayerPanes::PlayFile(const char* path) {
  const int sel = GetSelectedWindow();
  bool othersActive = false;
  for (int i = 0; i < kPaneCount; ++i) {
    if (i != sel && players()->GetState(i) != CPlayer::kIdle) othersActive = true;
  }
  if (!othersActive && m_strip != nullptr) m_strip->ShowStopped();

  std::string file;
  if (path != nullptr) {
    file = path;
  } else if (m_recording) {
    const std::string relative = m_recording();
    if (!relative.empty()) file = "/mnt/" + relative;
  }
  if (file.empty()) return 0;

  if (m_strip != nullptr) m_strip->SetIndexReady(false);
  player_trace("PlayFile: pane %d %s\n", sel, file.c_str());
  if (players()->GetState(sel) != CPlayer::kIdle) players()->Close(sel);
  if (m_strip != nullptr) m_strip->SetStatusText(CInitLanguage::Instance()->TranslateQ("Play"));
  return players()->Open(sel, file.c_str(), false);
}
