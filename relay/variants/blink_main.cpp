/*
 * Entry point of this browser variant: runs the host with its private-mode policy.
 */
#include "relay/host_main.h"

int main() { return stillmoor::relay::hostMain(stillmoor::shared::chromePrivateModePolicy()); }
