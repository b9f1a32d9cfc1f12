/*
 * Checks the process-wide settings object: its default values, how further instances relate to it,
 * the version it carries, and its life across start-up and shut-down. The tests share that one
 * object, so a test that changes a setting has to put it back, or the defaults test could fail
 * when run after it. The last test shuts the library down and ends with a newly made instance in
 * place.
 */
#include <gtest/gtest.h>

#include "imaging/imaging.h"

namespace vellum {
namespace {

TEST(GlobalSettings, DefaultsOfTheTable) {
  TIEGlobalSettings* gs = GetGlobalSettings();
  ASSERT_NE(gs, nullptr);
  EXPECT_TRUE(gs->Authoritative());
  EXPECT_EQ(gs->DefMinFileSize(), -1);
  EXPECT_TRUE(gs->AutoLocateOnDisk());
  EXPECT_TRUE(gs->AutoFragmentBitmap());
  EXPECT_EQ(gs->TempPath(), "");
  EXPECT_TRUE(gs->UseCMYKProfile());
  // The three gray weights add up to 100.
  EXPECT_EQ(gs->RedToGrayCoef(), 21);
  EXPECT_EQ(gs->GreenToGrayCoef(), 71);
  EXPECT_EQ(gs->BlueToGrayCoef(), 8);
  EXPECT_TRUE(gs->ApplyColorProfileOnRendering());
  EXPECT_EQ(gs->LayerFastDrawingEffects().Bits(), 439);
  EXPECT_TRUE(gs->EnableTheming());
  EXPECT_FALSE(gs->AutoSetBitDepth());
  EXPECT_NE(gs->IOParamDefaults(), nullptr);
  EXPECT_EQ(gs->SystemColors(), 24);
  EXPECT_FALSE(gs->IsRemoteSession());
  EXPECT_EQ(gs->EdgeX(), 2);
  EXPECT_EQ(gs->EdgeY(), 2);
  EXPECT_EQ(gs->BorderX(), 1);
  EXPECT_EQ(gs->BorderY(), 1);
  EXPECT_EQ(gs->VScrollWidth(), 17);
  EXPECT_EQ(gs->HScrollHeight(), 17);
}

TEST(GlobalSettings, SecondInstanceForwardsToTheProcessWideOne) {
  TIEGlobalSettings other;
  EXPECT_FALSE(other.Authoritative());
  other.SetRedToGrayCoef(30);
  EXPECT_EQ(GetGlobalSettings()->RedToGrayCoef(), 30);
  // Checks forwarding in the other direction, and also restores the default of 21 for other tests.
  GetGlobalSettings()->SetRedToGrayCoef(21);
  EXPECT_EQ(other.RedToGrayCoef(), 21);
  int32_t r = 0, g = 0, b = 0;
  other.GetColorToGrayCoefficients(r, g, b);
  EXPECT_EQ(r, 21);
  EXPECT_EQ(g, 71);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(other.LibraryVersion(), GetGlobalSettings()->LibraryVersion());
}

TEST(Version, Constants) {
  TIEVersion* v = GetGlobalSettings()->LibraryVersion();
  EXPECT_EQ(v->VersionStr(), "14.2.1 Beta");
  // The setter is accepted but changes nothing: the same string is read back.
  v->SetVersionStr("5.0.5");
  EXPECT_EQ(v->VersionStr(), "14.2.1 Beta");
  EXPECT_EQ(v->Version(), 1421);
  EXPECT_EQ(v->Day(), 15);
  EXPECT_EQ(v->Month(), 7);
  EXPECT_EQ(v->Year(), 2025);
  EXPECT_FALSE(v->DateStr().empty());
}

TEST(StartUp, BalancedCallsKeepTheInstance) {
  TIEGlobalSettings* before = GetGlobalSettings();
  // This pair nests inside the program's own start-up, so its finalize must not destroy the
  // instance.
  IEInitialize();
  IEFinalize();
  EXPECT_EQ(GetGlobalSettings(), before);
}

TEST(StartUp, AfterShutDownAnInstanceMadeByTheCallerIsTheProcessWideOne) {
  IEFinalize();  // balances the start-up of the program
  {
    // No process-wide instance exists at this point, so this one takes the role, unlike the second
    // instance in the forwarding test above.
    TIEGlobalSettings mine;
    EXPECT_TRUE(mine.Authoritative());
    EXPECT_EQ(GetGlobalSettings(), &mine);
    ASSERT_NE(GetGlobalSettings()->LibraryVersion(), nullptr);
    EXPECT_EQ(GetGlobalSettings()->LibraryVersion()->Version(), 1421);
  }
  // Gone with the caller's scope: the next use makes a process-wide instance again.
  TIEGlobalSettings* next = GetGlobalSettings();
  EXPECT_TRUE(next->Authoritative());
  ASSERT_NE(next->LibraryVersion(), nullptr);
}

}  // namespace
}  // namespace vellum
