// Answers Vornic Dededada's questions about this browser's windows and tabs. The application
// reaches us through our native-messaging host, which the browser starts for the port below;
// an open port also keeps this worker alive. The same script runs in Chromium-family browsers
// and in Firefox, whose `browser` namespace answers with promises as Chromium's `chrome` does.
const api = globalThis.browser ?? globalThis.chrome;
const HOST = "report.vornic.tab_bridge";
const WINDOW_TYPES = ["normal", "popup", "app"];

let port = null;

function tabEntry(tab) {
  return { url: tab.url ?? null, title: tab.title ?? null };
}

async function windows() {
  const list = await api.windows.getAll({ windowTypes: WINDOW_TYPES });
  return { windows: list.map((window) => window.id) };
}

async function tabs(windowId) {
  const list = await api.tabs.query({ windowId });
  return { tabs: list.map(tabEntry) };
}

async function activeTab(windowId) {
  const list = await api.tabs.query({ windowId, active: true });
  return { tab: list.length > 0 ? tabEntry(list[0]) : null };
}

async function answer(request) {
  switch (request.method) {
    case "windows":
      return windows();
    case "tabs":
      return tabs(request.window);
    case "activeTab":
      return activeTab(request.window);
    default:
      throw new Error("unknown method " + request.method);
  }
}

async function reply(request) {
  let message;
  try {
    message = await answer(request);
  } catch (error) {
    message = { error: String(error) };
  }
  message.id = request.id;
  port?.postMessage(message);
}

function connect() {
  if (port) {
    return;
  }
  port = api.runtime.connectNative(HOST);
  port.onMessage.addListener(reply);
  port.onDisconnect.addListener(() => {
    void api.runtime.lastError; // the host is not installed yet, or it ended
    port = null;
  });
}

// The host may be installed after the browser started: try again now and then.
api.alarms.create("connect", { periodInMinutes: 0.5 });
api.alarms.onAlarm.addListener(connect);
api.runtime.onStartup.addListener(connect);
connect();
