export function scheduleText(entry) {
  return entry.startTime + " to " + entry.endTime;
}
