'use strict';
// Drives the Wi-Fi page in headless Chromium the way a person would: reads the list, downloads one record,
// uploads a file and deletes a record. Prints one JSON line with what it saw.
//   node wifi_page.js URL DOWNLOAD_NAME SAVE_AS UPLOAD_FILE DELETE_NAME
const { chromium } = require('playwright-core');

async function names(page) {
  return page.$$eval('#list td.name a', links => links.map(a => a.textContent));
}

async function main() {
  const [url, downloadName, saveAs, uploadFile, deleteName] = process.argv.slice(2);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox'],
  });
  const out = { dialogs: 0 };
  try {
    const context = await browser.newContext({ acceptDownloads: true });
    const page = await context.newPage();
    page.on('dialog', dialog => { out.dialogs += 1; dialog.dismiss(); });
    await page.goto(url);
    await page.waitForFunction(() => document.querySelectorAll('#list tr').length > 0 ||
                                     !document.getElementById('empty').hidden);
    out.listed = await names(page);
    out.images = await page.$$eval('#list img', images => images.length);

    const index = out.listed.indexOf(downloadName);
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.locator('#list td.name a').nth(index).click(),
    ]);
    await download.saveAs(saveAs);
    out.downloaded = download.suggestedFilename();

    await page.setInputFiles('#newfile', uploadFile);
    await Promise.all([page.waitForNavigation(), page.click('#uploadButton')]);
    await page.waitForSelector('#list tr');

    const row = (await names(page)).indexOf(deleteName);
    await Promise.all([page.waitForNavigation(), page.locator('#list tr').nth(row).locator('button').click()]);
    await page.waitForFunction(count => document.querySelectorAll('#list tr').length === count,
                               out.listed.length - 1);
    out.afterDelete = await names(page);
    out.ok = true;
  } catch (e) {
    out.error = String(e && e.stack || e);
  } finally {
    await browser.close();
  }
  process.stdout.write(JSON.stringify(out) + '\n');
}

main();
