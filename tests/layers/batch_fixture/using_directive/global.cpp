/*
 * Brings fixture::names into the global namespace, so first reads kFirst unqualified.
 */
#include "using_directive/names.h"

using namespace fixture::names;

int first() { return kFirst; }
