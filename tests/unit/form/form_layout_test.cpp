// The window's stored layout, read as data: both faces place their controls
// from it, so what it promises holds for each.
#include "ui/form/form_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using zandrel::form::FORM1_LAYOUT;
using zandrel::form::TControlLayout;
using zandrel::form::TPlace;

struct TNamed {
  const char* Name;
  const TControlLayout& Control;
};

bool Inside(const TPlace& p, int width, int height) {
  return p.Left >= 0 && p.Top >= 0 && p.Left + p.Width <= width && p.Top + p.Height <= height;
}

bool Overlap(const TPlace& a, const TPlace& b) {
  return a.Left < b.Left + b.Width && b.Left < a.Left + a.Width && a.Top < b.Top + b.Height &&
         b.Top < a.Top + a.Height;
}

TEST(FormLayoutTest, EveryControlButTheSelfTestLiesApartInsideTheClientArea) {
  const auto& l = FORM1_LAYOUT;
  const std::vector<TNamed> seen{
      {"Label1", l.Label1},   {"Label2", l.Label2},   {"Label3", l.Label3},      {"Edit1", l.Edit1},
      {"Button1", l.Button1}, {"BtnPlay", l.BtnPlay}, {"SpinEdit1", l.SpinEdit1}};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(seen[i].Name);
    EXPECT_GT(seen[i].Control.Place.Width, 0);
    EXPECT_GT(seen[i].Control.Place.Height, 0);
    EXPECT_TRUE(Inside(seen[i].Control.Place, l.ClientWidth, l.ClientHeight));
    for (std::size_t j = i + 1; j < seen.size(); ++j)
      EXPECT_FALSE(Overlap(seen[i].Control.Place, seen[j].Control.Place)) << seen[j].Name;
  }
  // The self-test button lies wholly below the client area: never seen.
  EXPECT_GE(l.Button2.Place.Top, l.ClientHeight);
  EXPECT_EQ(l.Button2.Caption, u"Test Morse Code Map");
}

}  // namespace
