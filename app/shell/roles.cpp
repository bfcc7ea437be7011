// Role selection of the one executable: agent, command-line client or bootstrapper.
