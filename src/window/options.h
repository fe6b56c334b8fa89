// The options record the menus show and change (settings/options.h), by the
// name the windows use for it.
#pragma once

#include "settings/options.h"

namespace kelvaron::window {

using Options = kelvaron::Options;

}  // namespace kelvaron::window
