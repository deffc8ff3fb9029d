#pragma once

// The names that tie our browser extension, our native-messaging host and the application
// together. The extension's identifier in Chromium-family browsers follows from the public key in
// its manifest; Firefox takes the one its manifest states.
namespace TabBridgeNames {

inline constexpr char host[] = "report.vornic.tab_bridge";
inline constexpr char extensionID[] = "bliblnbogahmegdgakclhjnldkimohpe";
inline constexpr char firefoxExtensionID[] = "tab-bridge@vornic.report";
inline constexpr char hostExecutable[] = "VornicTabBridge";

}  // namespace TabBridgeNames
