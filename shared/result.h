#pragma once

// The result type is the platform's, whose calls fail as well; the layers above name it here.
#include "platform/result.h"

namespace stillmoor::shared {

using platform::Failed;
using platform::failed;
using platform::Result;
using platform::Status;

}  // namespace stillmoor::shared
