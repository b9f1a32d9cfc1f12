// The whole public library in one include.
#pragma once

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/iecmykprofile.h"
#include "imaging/bitmap/iecolors.h"
#include "imaging/bitmap/ieexception.h"
#include "imaging/bitmap/iepixelformat.h"
#include "imaging/bitmap/ieresample.h"
#include "imaging/bitmap/ieset.h"
#include "imaging/io/ioparams.h"
#include "imaging/settings/iesettings.h"
#include "imaging/settings/ieversion.h"
#include "platform/memory.h"
#include "platform/metrics.h"
#include "platform/syscolors.h"
#include "platform/tobject.h"
