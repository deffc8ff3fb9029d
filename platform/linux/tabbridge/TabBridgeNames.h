#pragma once

// The names that tie our browser extension, our native-messaging host and the application
// together. The extension's identifier follows from the public key in its manifest.
namespace TabBridgeNames {

inline constexpr char host[] = "report.vornic.tab_bridge";
inline constexpr char extensionID[] = "bliblnbogahmegdgakclhjnldkimohpe";
inline constexpr char hostExecutable[] = "VornicTabBridge";

}  // namespace TabBridgeNames
