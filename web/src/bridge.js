// The desktop app's command channel. Inside the app, qwebchannel.js is
// injected before the page runs and `qt.webChannelTransport` exists; the app
// registers an object named "bridge" with a command(name, args) slot.

/** Whether the page runs inside the desktop app. */
export function insideApp() {
  return typeof window.qt === 'object' && window.qt !== null && !!window.qt.webChannelTransport && typeof window.QWebChannel === 'function';
}

/** Connects to the bridge; returns send(label) that sends one button command. */
export function connectBridge() {
  const bridge = new Promise((resolve) => {
    new window.QWebChannel(window.qt.webChannelTransport, (channel) => resolve(channel.objects.bridge));
  });
  return (label) => bridge.then((b) => b && b.command('buttonclick', label));
}
