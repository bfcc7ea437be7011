export function two(number) {
  return String(number).padStart(2, "0");
}
