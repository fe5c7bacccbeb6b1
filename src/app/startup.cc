/*
 * Runs the program's start-up steps and the main window's event steps. StartUp registers the
 * components, builds the shared state with a fresh PatternMatcher, and registers
 * ReleaseSharedState to run at exit. OnMainWindowCreated makes the output lock, applies the look,
 * sets the caption and link, and starts a worker that types the banner. Every step that touches
 * the shared state checks SharedStateRef first, so once the state is released those steps do
 * nothing.
 */
#include "app/startup.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

#include "core/controls.h"
#include "core/shared_state.h"
#include "core/workers.h"
#include "descramble/descramble.h"
#include "extract/pattern_matcher.h"
#include "extract/regexp.h"
#include "fetch/xml_http.h"

namespace qvod {
namespace {

// Bytes added per step. For a 7-byte banner the label shows 2, 4, 6 and then 7 bytes, the last
// clamped by std::min.
constexpr std::size_t kBannerStepBytes = 2;
constexpr auto kBannerStepTime = std::chrono::milliseconds(100);

}  // namespace

void RegisterComponents() {
  RegisterXmlHttpComponent();
  RegisterRegExpComponent();
}

void StartUp() {
  RegisterComponents();
  InitSharedState();
  // InitSharedState must come first: before it, or after release, SharedStateRef gives nothing and
  // the matcher is not stored.
  if (auto state = SharedStateRef()) {
    state->Matcher = std::make_shared<PatternMatcher>();
  }
  RegisterExitProcedure(ReleaseSharedState);
}

void OnMainWindowCreated(const std::function<void()>& switch_on_silver_look) {
  if (auto state = SharedStateRef()) {
    state->OutputLock = CreateLock();
  }
  // An empty function, the default, leaves the look as it is.
  if (switch_on_silver_look) {
    switch_on_silver_look();
  }
  const std::shared_ptr<Controls> controls = GetControls();
  controls->SetWindowCaption(CaptionText());
  controls->SetLinkAddress(LinkTarget());
  StartWorker(RevealBanner);
}

void OnMainWindowDestroying() {
  if (auto state = SharedStateRef()) {
    DeleteLock(state->OutputLock);
  }
}

void RevealBannerText(const std::string& banner) {
  const std::string_view text(banner);
  std::size_t shown = 0;
  for (;;) {
    if (!SharedStateRef()) {
      return;
    }
    // The count ends the typing even when the label does not give the text
    // back byte for byte; otherwise such a label would keep the thread forever.
    if (shown >= text.size() || GetControls()->Text(Control::kBannerLabel) == text) {
      break;
    }
    shown = std::min(shown + kBannerStepBytes, text.size());
    GetControls()->SetText(Control::kBannerLabel, text.substr(0, shown));
    std::this_thread::sleep_for(kBannerStepTime);
  }
  // Checked again because the state may have been released during the last sleep.
  if (!SharedStateRef()) {
    return;
  }
  const std::shared_ptr<Controls> controls = GetControls();
  controls->SetTextColor(Control::kBannerLabel, kBlack);
  controls->SetTextColor(Control::kVersionLink, kBlack);
}

void RevealBanner() { RevealBannerText(BannerText()); }

void OnClearClicked() { GetControls()->SetText(Control::kAddressBox, ""); }

void OnForceQuitClicked() { EndProcess(0); }

}  // namespace qvod
