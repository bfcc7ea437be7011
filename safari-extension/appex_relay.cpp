// Safari app extension plug-in entry.
extern "C" int stillmoor_appex_version() { return 1; }
