#pragma once

// The notification service on the session bus, as the notices, the questions and the closing of
// late notices address it.
namespace stillmoor::platform::notification_service {

inline constexpr const char* kService = "org.freedesktop.Notifications";
inline constexpr const char* kPath = "/org/freedesktop/Notifications";
inline constexpr const char* kApplicationName = "Stillmoor Blocker";
// The service coming, going or being replaced.
inline constexpr const char* kOwnerMatch =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.freedesktop.Notifications'";

}  // namespace stillmoor::platform::notification_service
