#include "tally.h"

// Reads the lock only through another header.
void add(Tally& tally) { ++tally.count; }

int main() {
    Tally tally;
    add(tally);
}
