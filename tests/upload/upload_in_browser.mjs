// Drives Debian's chromium, headless, through the upload page, all in one
// browser: first the page while every slot of the server is held by other
// peers (the refusal the browser shows), then the page's own form takes each
// file in turn. What the browser shows each time is written as JSON to
// standard output. A screenshot of the last page is kept.
//
//   node upload_in_browser.mjs URL SCRATCH_DIR SCREENSHOT FILE...
import { chromium } from 'playwright-core';
import net from 'node:net';
import path from 'node:path';

const [url, scratch, screenshot, ...files] = process.argv.slice(2);

// One GET of the page on a connection of its own, kept open; resolves with
// the reply's status and the socket.
function holdPage(pageUrl) {
  const { hostname, port, pathname } = new URL(pageUrl);
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: hostname, port: Number(port) }, () => {
      socket.write(`GET ${pathname} HTTP/1.1\r\nHost: ${hostname}:${port}\r\n\r\n`);
    });
    let head = '';
    socket.on('data', (chunk) => {
      head += chunk.toString('latin1');
      const end = head.indexOf('\r\n\r\n');
      if (end < 0) return;
      socket.removeAllListeners('data');
      socket.on('data', () => {});
      resolve({ status: Number(head.split(' ')[1]), socket });
    });
    socket.on('error', reject);
  });
}

// What the page shows: its status and the reason line, if any.
async function shown(page, response) {
  const outcome = page.locator('#outcome');
  return {
    status: response.status(),
    url: page.url(),
    outcome: (await outcome.count()) ? (await outcome.innerText()).trim() : '',
  };
}

const context = await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
const result = { uploads: [] };
try {
  const page = context.pages()[0] ?? await context.newPage();

  // Every slot taken: the browser is told why, on a page.
  const held = [];
  for (let i = 0; i < 100; ++i) {
    const { status, socket } = await holdPage(url);
    if (status !== 200) {
      socket.destroy();
      break;
    }
    held.push(socket);
  }
  result.held = held.length;
  result.busy = await shown(page, await page.goto(url));
  for (const socket of held) socket.destroy();
  // Once the server has seen them go, a page is served again.
  for (let i = 0; i < 50; ++i) {
    const { status, socket } = await holdPage(url);
    socket.destroy();
    if (status === 200) break;
  }

  const first = await page.goto(url);
  result.pageStatus = first.status();
  result.title = await page.title();
  result.invitation = (await page.locator('td').first().innerText()).trim();
  result.button = await page.locator('input[type=submit]').getAttribute('value');
  for (const file of files) {
    await page.setInputFiles('input[name=file]', file);
    const [response] = await Promise.all([
      page.waitForNavigation(),
      page.click('input[type=submit]'),
    ]);
    result.uploads.push({ file: path.basename(file), ...(await shown(page, response)) });
  }
  await page.screenshot({ path: screenshot, fullPage: true });
} finally {
  await context.close();
}
console.log(JSON.stringify(result));
