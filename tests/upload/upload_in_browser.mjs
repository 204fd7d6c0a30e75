// Drives Debian's chromium, headless, through the upload page: the page's
// own form takes each file in turn, and what the browser shows after each
// upload is written as JSON to standard output. A screenshot of the last
// page is kept.
//
//   node upload_in_browser.mjs URL SCRATCH_DIR SCREENSHOT FILE...
import { chromium } from 'playwright-core';
import path from 'node:path';

const [url, scratch, screenshot, ...files] = process.argv.slice(2);
const context = await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
const result = { uploads: [] };
try {
  const page = context.pages()[0] ?? await context.newPage();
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
    const outcome = page.locator('#outcome');
    result.uploads.push({
      file: path.basename(file),
      status: response.status(),
      url: page.url(),
      outcome: (await outcome.count()) ? (await outcome.innerText()).trim() : '',
    });
  }
  await page.screenshot({ path: screenshot, fullPage: true });
} finally {
  await context.close();
}
console.log(JSON.stringify(result));
