// The chunked text source lives in text/; this name is kept for code written
// before it moved there.
#pragma once

#include "text/text_source.h"
