#!/usr/bin/env bash
# Plays the installer under ROOT, a folder that stands for "/": the shared data folder, the launch
# agent, the application with its settings page and its Safari extension, and the three relays, all
# linked to an existing build and to the repository.
#
#   scripts/install-root.sh ROOT [BUILD_DIR]
#
# BUILD_DIR defaults to $STILLMOOR_BUILD_DIR, else build/release. Running it again refreshes the
# links and keeps whatever the agent has stored under ROOT.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 ROOT [BUILD_DIR]" >&2
  exit 2
fi

repo=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
root=$(cd "$1" && pwd)
build=${2:-${STILLMOOR_BUILD_DIR:-$repo/build/release}}
build=$(cd "$build" && pwd)

app_binary="$build/app/Stillmoor Blocker"
plugin="$build/safari-extension/libAppexRelay.so"
for program in "$app_binary" "$build/relay/GeckoRelay" "$build/relay/CobaltRelay" "$build/relay/BlinkRelay" \
  "$plugin"; do
  if [ ! -x "$program" ]; then
    echo "missing $program: build the project first" >&2
    exit 1
  fi
done

# The shared data folder: every account's agent and relays read and write it.
shared="$root/Library/Application Support/Stillmoor"
mkdir -p "$shared"
chmod 0777 "$shared"

# The application bundle.
bundle="$root/Applications/Stillmoor Blocker.app"
mkdir -p "$bundle/Contents/MacOS"
cat > "$bundle/Contents/Info.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key>
  <string>com.stillmoorhq.blocker</string>
  <key>CFBundleExecutable</key>
  <string>Stillmoor Blocker</string>
  <key>CFBundleName</key>
  <string>Stillmoor Blocker</string>
</dict>
</plist>
PLIST
ln -sfn "$app_binary" "$bundle/Contents/MacOS/Stillmoor Blocker"
# The settings page, which the settings window loads from the bundle's resources.
mkdir -p "$bundle/Contents/Resources"
ln -sfn "$repo/web" "$bundle/Contents/Resources/web"

# The Safari extension, where an application keeps its extensions; Safari (here appex_host) loads
# the executable its Info.plist names.
appex="$bundle/Contents/PlugIns/AppexRelay.appex"
mkdir -p "$appex/Contents/MacOS"
cat > "$appex/Contents/Info.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key>
  <string>com.stillmoorhq.blocker-safari-ext</string>
  <key>CFBundleExecutable</key>
  <string>AppexRelay</string>
  <key>CFBundleName</key>
  <string>AppexRelay</string>
  <key>CFBundlePackageType</key>
  <string>XPC!</string>
  <key>NSExtension</key>
  <dict>
    <key>NSExtensionPointIdentifier</key>
    <string>com.apple.Safari.extension</string>
    <key>NSExtensionPrincipalClass</key>
    <string>SafariExtensionHandler</string>
  </dict>
</dict>
</plist>
PLIST
ln -sfn "$plugin" "$appex/Contents/MacOS/AppexRelay"

# The relays the browsers' manifests name.
for relay in GeckoRelay CobaltRelay BlinkRelay; do
  ln -sfn "$build/relay/$relay" "$shared/$relay"
done

# The launch agent: starts the application with "-agent" at login.
agents="$root/Library/LaunchAgents"
mkdir -p "$agents"
cat > "$agents/com.stillmoorhq.blocker.agent.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Label</key>
  <string>com.stillmoorhq.blocker.agent</string>
  <key>ProgramArguments</key>
  <array>
    <string>/Applications/Stillmoor Blocker.app/Contents/MacOS/Stillmoor Blocker</string>
    <string>-agent</string>
  </array>
  <key>RunAtLoad</key>
  <true/>
  <key>KeepAlive</key>
  <true/>
</dict>
</plist>
PLIST

# The installer tells the first agent that it has just been installed.
mkdir -p "$root/tmp"
chmod 1777 "$root/tmp"
: > "$root/tmp/smjustinstalled"

# The machine's side: the user's home folder, where the user defaults live.
mkdir -p "$root/Users/$(id -un)"

echo "$root"
