#pragma once

#include "lib/settings.h"
#include "platform/platform.h"

namespace zelto {

// The one entry for page calls: the permission check, then the command.
platform::Reply handle_call(const platform::Call& call);

// Sets one settings flag, writes the file under the settings lock, then broadcasts.
void update_settings(bool Settings::*field, bool value);

}  // namespace zelto
