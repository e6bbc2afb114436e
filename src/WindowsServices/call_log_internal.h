#pragma once

// Internal: how the parts of the layer add to the call log.
#include <WindowsServices/call_log.h>

namespace WindowsServices::Private {

void recordCall(const LayerCall &call);

} // namespace WindowsServices::Private
