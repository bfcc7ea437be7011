// Built once per case by Build.ARouteReadingAnUndeclaredArgumentBreaksTheBuild: the handler of
// UNDECLARED_required reads a key its route does not declare, UNDECLARED_optional one that differs
// from a declared key only in case; UNDECLARED_none reads only what it declares and must build.

#include <optional>
#include <string>

#include "app/ui/script_messages.h"

namespace stillmoor::ui {

void stop(const std::string& name, const std::optional<std::string>& password);

Route stopRoute() {
    return route<Required<"name">, Optional<"password">>("StopBlock", [](const ScriptTargets&, const auto& given) {
#if defined(UNDECLARED_required)
        stop(argument<"block">(given), argument<"password">(given));
#elif defined(UNDECLARED_optional)
        stop(argument<"name">(given), argument<"Password">(given));
#else
        stop(argument<"name">(given), argument<"password">(given));
#endif
    });
}

}  // namespace stillmoor::ui
