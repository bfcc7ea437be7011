// A file-static counter; countCall returns the incremented value, so the first call returns 1.
static int calls = 0;

int countCall() { return ++calls; }
