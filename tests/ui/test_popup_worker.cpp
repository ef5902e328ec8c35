// A worker thread shows and closes the busy popup, fills a list and asks the frame
// to redraw, 1000 times, while the UI thread dispatches and draws: the UI lock
// serialises them, and a worker that sends to the UI thread (even while it holds the
// lock) does not deadlock. Also run in the ThreadSanitizer build (tools/ci/tsan.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/ui/ScreenFixture.h"
#include "ui/LayoutDocument_popup.h"
#include "ui/ListLayer.h"

using namespace iutest;

namespace {

constexpr int kRounds = 1000;

WNDPROC g_frameProc = nullptr;
int g_redraws = 0;  // UI thread only

void DrawAll() {
  HDC back = g_pMainFrame->GetBackBufferDC();
  HDC memory = CreateCompatibleDC(back);
  g_LayoutDocument.Draw(back, memory);
  DeleteDC(memory);
}

// The frame's redraw: paint the document (the dispatch holds the UI lock).
LRESULT RedrawingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_FRAME_REDRAW) {
    ++g_redraws;
    DrawAll();
    return 0;
  }
  return CallWindowProcW(g_frameProc, hwnd, msg, wParam, lParam);
}

class PopupWorker : public UiTest {};

TEST_F(PopupWorker, WorkerChangesPopupsAndListsWhileTheUiThreadDraws) {
  skinw::Skin skin;
  skin.images.push_back(LoadingImage());
  skin.pages.push_back(SystemPage());
  skinw::Page list;
  list.name = u"List";
  skinw::Layer rows;
  rows.type = 1;
  for (uint8_t r = 0; r < 4; ++r) {
    skinw::Widget row = skinw::ListRowWidget();
    row.id = static_cast<uint8_t>(2 * r);
    row.style.left = 0, row.style.top = static_cast<uint16_t>(100 + 60 * r);
    row.style.right = 800, row.style.bottom = static_cast<uint16_t>(160 + 60 * r);
    rows.widgets.push_back(row);
    rows.widgets.push_back(Box(static_cast<uint8_t>(2 * r + 1), 700, 110 + 60 * r, 780, 150 + 60 * r));
  }
  list.layers.push_back(rows);
  skin.pages.push_back(list);
  LoadSkin(skin);
  CLayoutPage* page = Show(u"List");
  ASSERT_NE(nullptr, page);
  CListLayer* layer = page->listLayer;
  ASSERT_NE(nullptr, layer);
  // The popup page is built once, on the UI thread, by the first popup.
  doc().ShowPopup(POPUP_BUSY, nullptr, 0, 0);
  doc().ClosePopup(POPUP_BUSY);

  HWND window = frame->GetWindow();
  g_frameProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&RedrawingProc)));
  ASSERT_NE(nullptr, g_frameProc);

  std::atomic<bool> done{false};
  std::atomic<int> sent{0};
  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) {
      doc().ShowPopup(POPUP_BUSY, nullptr, 0, 0);
      layer->AddItem(u"item", u"detail", static_cast<uint32_t>(i));
      layer->SetItemCount(layer->GetStoredCount());
      if (i % 2) {
        // Holding the lock across the send: SendMessage lets it go while it waits.
        ceplat::UiLockGuard lock;
        doc().ClosePopup(POPUP_BUSY);
        SendMessageW(window, WM_FRAME_REDRAW, 0, 0);
      } else {
        doc().ClosePopup(POPUP_BUSY);
        SendMessageW(window, WM_FRAME_REDRAW, 0, 0);
      }
      ++sent;
    }
    done = true;
  });
  // The UI thread: dispatch, and draw on its own between messages.
  while (!done) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    frame->Pump();
    ceplat::UiLockGuard lock;
    DrawAll();
  }
  worker.join();
  frame->Pump();
  SetWindowLongPtrW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(g_frameProc));

  EXPECT_EQ(kRounds, sent.load());
  EXPECT_EQ(kRounds, g_redraws);
  EXPECT_EQ(kRounds, layer->GetStoredCount());
  EXPECT_EQ(-1, doc().popupState);
  EXPECT_FALSE(doc().popupPage->visible);
}

}  // namespace
