// Screenshots of a page for looking at: node tools/shot.mjs URL OUT.png [WIDTH] [HEIGHT] [CLICKS...]
// A click is a selector, or key:NAME for a key press. With QUORVEL_APP=1 the
// page sees a stand-in for the desktop app's bridge, as inside the app.
import { launch } from '../test/browser/harness.mjs';
const [url, out, width = '1280', height = '800', ...clicks] = process.argv.slice(2);
const browser = await launch();
const page = await browser.newPage({ viewport: { width: Number(width), height: Number(height) } });
page.on('console', (m) => console.log('console:', m.text()));
page.on('pageerror', (e) => console.log('error:', e.message));
if (process.env.QUORVEL_APP) {
  await page.addInitScript(() => {
    window.qt = { webChannelTransport: {} };
    window.QWebChannel = function (transport, ready) {
      ready({ objects: { bridge: { command: () => {} } } });
    };
  });
}
await page.goto(url);
await page.waitForTimeout(800);
for (const c of clicks) {
  if (c.startsWith('key:')) await page.keyboard.press(c.slice(4));
  else await page.click(c);
  await page.waitForTimeout(300);
}
await page.screenshot({ path: out });
await browser.close();
