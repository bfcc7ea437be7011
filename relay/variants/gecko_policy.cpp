// Private-mode policy check of this browser family.
