// Widget animations on the virtual clock: the document's four timers, their period,
// the refusal of a fifth, and animations that end with their page or widget.
#include "ceplat/Thread.h"
#include "tests/ui/LayoutFixture.h"

using skinw::Skin;

namespace {
Skin AnimatedSkin(int widgets) {
  Skin s;
  skinw::DirectoryImage strip;
  strip.name = u"icon_star_s";
  strip.frameCount = 3;
  strip.bytes = skinw::EncodeBmp24(skinw::MakeFill({30, 10, 0xFF00FF00}));
  s.images.push_back(strip);
  std::vector<skinw::Widget> ws;
  for (int i = 0; i < widgets; ++i) {
    skinw::Widget w =
        Box(static_cast<uint16_t>(10 * i), 0, static_cast<uint16_t>(10 * i + 10), 10, static_cast<uint8_t>(i));
    w.kind = 6;
    w.animationRate = 10;
    ws.push_back(w);
  }
  s.pages.push_back(OneLayerPage(u"A", ws));
  s.pages.push_back(OneLayerPage(u"B", {Box(0, 0, 5, 5)}));
  return s;
}

class AnimTest : public UiTest {
 protected:
  void SetUp() override {
    ceplat::UseVirtualClock(1000);
    UiTest::SetUp();
  }
  // Shows page A with its strip entry set on every widget.
  void ShowA(int widgets) {
    ASSERT_EQ(Load(AnimatedSkin(widgets)), 1);
    ASSERT_EQ(doc().ShowPage(u"A"), 1);
    ASSERT_EQ(doc().ShowLayer(u"A", 0, 1), 1);
    for (int i = 0; i < widgets; ++i) doc().GetWidget(u"A", 0, i)->SetStripImage(doc().FindImage(u"icon_star_s"));
  }
  void Advance(DWORD ms) {
    ceplat::AdvanceClock(ms);
    frame_->Pump();
  }
};
}  // namespace

TEST_F(AnimTest, RateTenTicksEveryHundredMilliseconds) {
  ShowA(1);
  CWidget* w = doc().GetWidget(u"A", 0, 0);
  w->SetState(2);
  w->SetVisible(1);
  ASSERT_EQ(w->GetAnimationTimer(), 0);
  EXPECT_EQ(w->GetState(), 0);  // reset when the animation starts
  EXPECT_EQ(doc().animations[0], w);
  EXPECT_EQ(doc().GetLayer(u"A", 0)->animating, 1);
  EXPECT_EQ(doc().FindPage(u"A")->animating, 1);
  Advance(99);
  EXPECT_EQ(w->GetState(), 0);
  Advance(1);
  EXPECT_EQ(w->GetState(), 1);
  Advance(100);
  EXPECT_EQ(w->GetState(), 2);
  Advance(100);
  EXPECT_EQ(w->GetState(), 0);  // three frames
  w->SetVisible(0);
  EXPECT_EQ(w->GetAnimationTimer(), 0xFF);
  EXPECT_EQ(doc().animations[0], nullptr);
  Advance(500);
  EXPECT_EQ(w->GetState(), 0);
  w->SetVisible(1);  // showing again starts a new animation
  EXPECT_EQ(w->GetAnimationTimer(), 0);
}

TEST_F(AnimTest, FifthAnimationIsRefused) {
  ShowA(5);
  for (int i = 0; i < 4; ++i) doc().GetWidget(u"A", 0, i)->SetVisible(1);
  CWidget* fifth = doc().GetWidget(u"A", 0, 4);
  fifth->SetVisible(1);
  EXPECT_EQ(fifth->GetAnimationTimer(), 0xFF);
  EXPECT_EQ(doc().StartAnimation(fifth, 10), 255);
  Advance(100);
  EXPECT_EQ(doc().GetWidget(u"A", 0, 3)->GetState(), 1);
  EXPECT_EQ(fifth->GetState(), 0);
  // A freed slot is taken again.
  doc().GetWidget(u"A", 0, 1)->SetVisible(0);
  fifth->SetVisible(1);
  EXPECT_EQ(fifth->GetAnimationTimer(), 1);
}

TEST_F(AnimTest, RateZeroAndWidgetsWithoutLayer) {
  ShowA(1);
  CBoxWidget loose;
  EXPECT_EQ(doc().StartAnimation(&loose, 0), 255);
  const uint8_t slot = doc().StartAnimation(&loose, 20);
  ASSERT_EQ(slot, 0);
  loose.animationTimer = slot;
  loose.document = &doc();
  // The widget's end releases its slot.
  {
    CBoxWidget* temp = new CBoxWidget();
    temp->document = &doc();
    temp->animationTimer = doc().StartAnimation(temp, 5);
    EXPECT_EQ(temp->animationTimer, 1);
    delete temp;
    EXPECT_EQ(doc().animations[1], nullptr);
  }
  loose.CancelPress();
  EXPECT_EQ(doc().animations[0], nullptr);
  EXPECT_EQ(loose.GetAnimationTimer(), 0xFF);
  // Empty slots and slots above 3 are ignored.
  AnimationTimerProc(frame_->GetWindow(), WM_TIMER, ANIMATION_TIMER_BASE + 2, 0);
  AnimationTimerProc(frame_->GetWindow(), WM_TIMER, ANIMATION_TIMER_BASE + 9, 0);
  AnimationTimerProc(frame_->GetWindow(), WM_TIMER, ANIMATION_TIMER_BASE - 1, 0);
}

TEST_F(AnimTest, UnloadedPageGetsNoTick) {
  ShowA(2);
  doc().GetWidget(u"A", 0, 0)->SetVisible(1);
  doc().GetWidget(u"A", 0, 1)->SetVisible(1);
  Advance(100);
  ASSERT_EQ(doc().ShowPage(u"B"), 1);  // deletes A's widgets mid-animation
  EXPECT_EQ(doc().animations[0], nullptr);
  EXPECT_EQ(doc().animations[1], nullptr);
  Advance(300);  // no timer left to call a deleted widget (ASan)
  ASSERT_EQ(doc().ShowPage(u"A"), 1);
  EXPECT_EQ(doc().GetWidget(u"A", 0, 0)->GetAnimationTimer(), 0xFF);
}

TEST_F(AnimTest, HidingTheLayerCancelsItsAnimations) {
  ShowA(2);
  doc().GetWidget(u"A", 0, 0)->SetVisible(1);
  ASSERT_EQ(doc().ShowLayer(u"A", 0, 0), 1);
  EXPECT_EQ(doc().GetWidget(u"A", 0, 0)->GetAnimationTimer(), 0xFF);
  EXPECT_EQ(doc().GetLayer(u"A", 0)->animating, 0);
  Advance(200);
  EXPECT_EQ(doc().GetWidget(u"A", 0, 0)->GetState(), 0);
}
