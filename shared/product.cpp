/*
 * Gives the version the application reports, as fixed text.
 */
#include "shared/product.h"

namespace stillmoor::shared {

std::string_view applicationVersion() { return "4.0.0"; }

}  // namespace stillmoor::shared
