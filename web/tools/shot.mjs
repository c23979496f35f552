// Screenshots of a page for looking at: node tools/shot.mjs URL OUT.png [WIDTH] [HEIGHT] [CLICKS...]
import { launch } from '../test/browser/harness.mjs';
const [url, out, width = '1280', height = '800', ...clicks] = process.argv.slice(2);
const browser = await launch();
const page = await browser.newPage({ viewport: { width: Number(width), height: Number(height) } });
page.on('console', (m) => console.log('console:', m.text()));
page.on('pageerror', (e) => console.log('error:', e.message));
await page.goto(url);
await page.waitForTimeout(800);
for (const c of clicks) {
  if (c.startsWith('key:')) await page.keyboard.press(c.slice(4));
  else await page.click(c);
  await page.waitForTimeout(300);
}
await page.screenshot({ path: out });
await browser.close();
