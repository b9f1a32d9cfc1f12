// vellum-info: prints the library version and the machine facts the settings read.
#include <cstdio>

#include "imaging/imaging.h"

using namespace vellum;

int main() {
  // Both pointers are borrowed from the library and are not deleted here.
  TIEGlobalSettings* gs = GetGlobalSettings();
  TIEVersion* v = gs->LibraryVersion();
  std::printf("Vellum %s (%d, %s)\n", v->VersionStr().c_str(), v->Version(), v->DateStr().c_str());
  // The casts here and below make the arguments match %llu and %lld whatever integer type the
  // functions return.
  std::printf("physical memory:    %llu bytes\n",
              static_cast<unsigned long long>(GetTotalPhysicalMemory()));
  std::printf("memory threshold:   %lld bytes\n", static_cast<long long>(IEDefaultMinFileSize()));
  std::printf("screen depth:       %d bits per pixel\n", gs->SystemColors());
  std::printf("remote session:     %s\n", gs->IsRemoteSession() ? "yes" : "no");
  std::printf("edge:               %d x %d\n", gs->EdgeX(), gs->EdgeY());
  std::printf("border:             %d x %d\n", gs->BorderX(), gs->BorderY());
  // The settings cross the two facts: VScrollWidth is a horizontal bar's height.
  std::printf("scroll bars:        %d (horizontal height), %d (vertical width)\n",
              gs->VScrollWidth(), gs->HScrollHeight());
  int32_t r, g, b;
  // Fills all three variables by reference; they hold nothing meaningful before this call.
  gs->GetColorToGrayCoefficients(r, g, b);
  std::printf("gray coefficients:  %d %d %d\n", r, g, b);
  // The profile's path is printed in either case. The words after it depend on whether a transform
  // exists, so a path can appear beside "not usable".
  std::printf("CMYK profile:       %s (%s)\n", gs->CMYKProfileFile().c_str(),
              IEGlobalCMYKTransform() ? "in use" : "not usable, plain formulas");
  return 0;
}
