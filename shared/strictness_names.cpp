/*
 * Maps each enumerator of the three strictness and merge enums to its own spelling. The result
 * views a string literal, so it stays valid for the program's whole run and the caller never frees
 * it. A switch covers every enumerator, and a value outside the enum falls through to a fixed
 * default name.
 */
#include "shared/strictness_names.h"

namespace stillmoor::shared {

// Each case returns the enumerator's name exactly, so the settings page can match it back to the
// value.
std::string_view optionStrictnessName(OptionStrictness strictness) {
    switch (strictness) {
        case OptionStrictness::unclassified:
            return "unclassified";
        case OptionStrictness::free:
            return "free";
        case OptionStrictness::onIsStricter:
            return "onIsStricter";
        case OptionStrictness::statisticsOn:
            return "statisticsOn";
        case OptionStrictness::notFalseIsStricter:
            return "notFalseIsStricter";
        case OptionStrictness::exitIsStricter:
            return "exitIsStricter";
        case OptionStrictness::shorterIsStricter:
            return "shorterIsStricter";
        case OptionStrictness::fixed:
            return "fixed";
    }
    // Reached only by a value that is no enumerator, such as an integer cast to the enum; it reads
    // as unclassified.
    return "unclassified";
}

// The names follow the enumerators exactly, so a renamed enumerator must be renamed here too, or
// the page and the tables drift apart.
std::string_view blockFieldStrictnessName(BlockFieldStrictness strictness) {
    switch (strictness) {
        case BlockFieldStrictness::unclassified:
            return "unclassified";
        case BlockFieldStrictness::engineOwned:
            return "engineOwned";
        case BlockFieldStrictness::onIsStricter:
            return "onIsStricter";
        case BlockFieldStrictness::continuousIsStricter:
            return "continuousIsStricter";
        case BlockFieldStrictness::lock:
            return "lock";
        case BlockFieldStrictness::lockingAutostart:
            return "lockingAutostart";
        case BlockFieldStrictness::falseIsStricter:
            return "falseIsStricter";
        case BlockFieldStrictness::breaks:
            return "breaks";
        case BlockFieldStrictness::lockPassword:
            return "lockPassword";
        case BlockFieldStrictness::randomTextLength:
            return "randomTextLength";
        case BlockFieldStrictness::lockWindow:
            return "lockWindow";
        case BlockFieldStrictness::accounts:
            return "accounts";
        case BlockFieldStrictness::entriesOnlyAdded:
            return "entriesOnlyAdded";
        case BlockFieldStrictness::entriesOnlyRemoved:
            return "entriesOnlyRemoved";
        case BlockFieldStrictness::schedulePeriods:
            return "schedulePeriods";
    }
    // Same fallback as for options: an out-of-range value reads as unclassified.
    return "unclassified";
}

// Names how a block field merges, one name per enumerator.
std::string_view blockFieldMergeName(BlockFieldMerge merge) {
    switch (merge) {
        case BlockFieldMerge::engineKept:
            return "engineKept";
        case BlockFieldMerge::value:
            return "value";
        case BlockFieldMerge::setting:
            return "setting";
        case BlockFieldMerge::entrySet:
            return "entrySet";
        case BlockFieldMerge::schedulePeriods:
            return "schedulePeriods";
    }
    // An out-of-range merge value falls back to "value", not to an error.
    return "value";
}

}  // namespace stillmoor::shared
